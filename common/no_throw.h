// Keeps exceptions from crossing into the host: work that cannot be done is dropped, and
// said. The host framework counts each such drop by cause and logs the first of each cause.
#pragma once

#include <new>

#include "numora/host/base_thread.h"

namespace numora::detail {

// Runs `f`; an exception it throws ends it and is reported as the failure of `what` (the
// operation or worker, for the log).
template <class F>
void NoThrow(const char* what, F&& f) noexcept {
  try {
    f();
  } catch (const std::bad_alloc&) {
    BaseThread::ReportFailure(what, WorkFailure::kOutOfMemory);
  } catch (...) {
    BaseThread::ReportFailure(what, WorkFailure::kOtherException);
  }
}

}  // namespace numora::detail

// Keeps exceptions from crossing into the host: a report that cannot be made is dropped.
#pragma once

namespace numora::detail {

template <class F>
void NoThrow(F&& f) noexcept {
  try {
    f();
  } catch (...) {
  }
}

}  // namespace numora::detail

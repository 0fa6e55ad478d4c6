// The one way the module starts a worker: created on the heap with its thread name, filled by
// the caller, then run.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "numora/host/base_thread.h"

namespace numora::detail {

// Creates a `Worker` named `name` on the heap, lets `fill` set its members, and calls Run().
// `Worker` sets _bAutoDelete in its constructor, so from Run() on the framework owns it and
// destroys it once Action() has returned, also when no thread could be had and Action() ran
// on this thread. If creating or filling throws, the worker is destroyed here, never started.
template <class Worker, class Fill>
void StartWorker(std::string name, Fill&& fill) {
  static_assert(std::is_base_of_v<BaseThread, Worker>, "a worker is a BaseThread");
  auto worker = std::make_unique<Worker>(std::move(name));
  std::forward<Fill>(fill)(*worker);
  worker.release()->Run();  // the hand-over: the framework releases the worker, nobody else
}

}  // namespace numora::detail

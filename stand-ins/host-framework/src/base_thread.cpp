// Workers: a thread each, up to the thread limit, else on their caller; destroyed by the
// framework after Action() when they ask for it.
#include "numora/host/base_thread.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>

#include "host_framework/workers.h"
#include "native_thread.h"
#include "numora/host/utilities.h"
#include "seams.h"
#include "work_failures.h"
#include "worker_census.h"

namespace {

using host_framework::detail::Census;
using host_framework::detail::Counters;
using host_framework::detail::TryWriteDebug;
using host_framework::detail::WorkerCensus;

// GCC names the sanitizers with macros, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NUMORA_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NUMORA_SANITIZED_BUILD 1
#endif
#endif

#ifdef NUMORA_SANITIZED_BUILD
constexpr std::size_t kStackSize = 1024 * 1024;  // instrumented frames are several times larger
#else
constexpr std::size_t kStackSize = 256 * 1024;
#endif

// A refused start is usually a momentary shortage (threads, memory); these waits in ms.
constexpr int kRetryDelaysMs[] = {1, 4, 16};
// After a refusal, starts within this time try once without waiting: a shortage that outlasts
// the retries would otherwise cost every start all of them.
constexpr std::chrono::milliseconds kShortageWindow{250};

constexpr std::size_t kNoBound = static_cast<std::size_t>(-1);

thread_local const std::string* t_workerName = nullptr;

// The time after a refusal in which starts do not wait for retries. Touched only when the
// system refuses a thread, so the mutex costs a successful start nothing.
class ShortageWindow {
 public:
  // Notes a refusal; true when it falls into a window already open, false when it opens one.
  bool Refused(std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (open_ && now < end_) return true;
    open_ = true;
    end_ = now + kShortageWindow;
    fellBack_ = false;
    return false;
  }

  // True for the first worker of the window that runs on its caller's thread.
  bool FirstFallback() {
    std::lock_guard lock(mutex_);
    return !std::exchange(fellBack_, true);
  }

  void Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }

 private:
  std::mutex mutex_;
  bool open_ = false;
  std::chrono::steady_clock::time_point end_;
  bool fellBack_ = false;
};

ShortageWindow& Shortage() {
  static auto* window = new ShortageWindow();  // outlives every worker
  return *window;
}

}  // namespace

struct BaseThreadRunner {
  // `heldPlace`: the worker has a thread of its own, one of the limit's places.
  static void RunOnThisThread(BaseThread* worker, bool heldPlace) {
    const std::string* previousName = t_workerName;
    t_workerName = &worker->_strName;
    try {
      worker->Action();
    } catch (const std::bad_alloc&) {
      // A throwing worker must not take the host down; its work is counted as dropped.
      BaseThread::ReportFailure(worker->_strName.c_str(), WorkFailure::kOutOfMemory);
    } catch (...) {
      BaseThread::ReportFailure(worker->_strName.c_str(), WorkFailure::kOtherException);
    }
    t_workerName = previousName;

    if (worker->_bAutoDelete) {
      delete worker;
      Census().Finished(heldPlace, nullptr);
    } else {
      Census().Finished(heldPlace, &worker->_bFinished);
    }
  }

  static void ThreadEntry(void* raw) {
    auto* worker = static_cast<BaseThread*>(raw);
    host_framework::native::NameCurrentThread(worker->_strName);
    RunOnThisThread(worker, /*heldPlace=*/true);
  }

  // Starts the worker's thread; false when the system refused it (after retries, unless a
  // shortage is under way).
  static bool StartOwnThread(BaseThread* worker) {
    if (host_framework::seams::StartThread(&ThreadEntry, worker)) return true;
    // The first refusal of a shortage is retried; later ones within its window are not.
    if (!Shortage().Refused(host_framework::seams::Now())) {
      for (const int delayMs : kRetryDelaysMs) {
        host_framework::seams::WaitBeforeRetry(std::chrono::milliseconds(delayMs));
        if (host_framework::seams::StartThread(&ThreadEntry, worker)) return true;
      }
    }
    return false;
  }

  // The worker runs on the thread that called Run(), without a place of the limit's.
  static bool RunOnCaller(BaseThread* worker) {
    RunOnThisThread(worker, /*heldPlace=*/false);
    return false;
  }
};

BaseThread::BaseThread(std::string name) : _strName(std::move(name)) {}

BaseThread::~BaseThread() = default;

bool BaseThread::CheckExit() { return _bExitRequested.load(); }

bool BaseThread::WaitExit(unsigned long milliseconds) {
  return Census().WaitFor(_bFinished, std::chrono::milliseconds(milliseconds));
}

int BaseThread::Action() { return 0; }

void BaseThread::Exit() { _bExitRequested.store(true); }

bool BaseThread::Run() {
  Counters().started.fetch_add(1, std::memory_order_relaxed);
  const std::size_t limit = host_framework::WorkerThreadLimit();
  // Threads whose worker has finished but which have not ended yet still hold their stacks:
  // at most as many again as the limit.
  const std::size_t unended = limit > kNoBound / 2 ? kNoBound : 2 * limit;
  const WorkerCensus::Admission admission =
      Census().Started(limit, host_framework::native::RoomForThread(unended));
  if (admission != WorkerCensus::Admission::kOwnThread) {
    Counters().onCallerAtLimit.fetch_add(1, std::memory_order_relaxed);
    if (admission == WorkerCensus::Admission::kAtLimitOpened) {
      TryWriteDebug([&] {
        return WIDE_TEXT("BaseThread::Run: the limit of ") +
               CCodeOperation::UTF_8ToUnicode(std::to_string(limit)) +
               WIDE_TEXT(" worker threads is reached; running ") +
               CCodeOperation::UTF_8ToUnicode(_strName) +
               WIDE_TEXT(" on the calling thread. Until no more than ") +
               CCodeOperation::UTF_8ToUnicode(std::to_string(limit / 2)) +
               WIDE_TEXT(" workers have threads, workers past the limit run on their callers.");
      });
    }
    return BaseThreadRunner::RunOnCaller(this);
  }

  if (BaseThreadRunner::StartOwnThread(this)) {
    Counters().onOwnThread.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  Census().ThreadRefused();
  Counters().onCallerRefused.fetch_add(1, std::memory_order_relaxed);
  if (Shortage().FirstFallback()) {
    TryWriteDebug([&] {
      return WIDE_TEXT("BaseThread::Run could not start thread ") +
             CCodeOperation::UTF_8ToUnicode(_strName) +
             WIDE_TEXT("; running it on the calling thread. Until ") +
             CCodeOperation::UTF_8ToUnicode(std::to_string(kShortageWindow.count())) +
             WIDE_TEXT(
                 " ms after the first refusal, refused workers run on their callers without "
                 "retries.");
    });
  }
  return BaseThreadRunner::RunOnCaller(this);
}

namespace host_framework {

bool WaitForWorkers(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (!Census().WaitForAll(timeout)) return false;
  // Every worker has returned; their threads may still be on their way out.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return native::WaitForThreadsToEnd(std::max(left, std::chrono::milliseconds(0)));
}
std::size_t RunningWorkers() { return Census().Running(); }
std::size_t PeakRunningWorkers() { return Census().Peak(); }
void ResetPeakRunningWorkers() { Census().ResetPeak(); }

std::string CurrentWorkerName() { return t_workerName != nullptr ? *t_workerName : std::string(); }

void EndThreadShortage() { Shortage().Close(); }

std::chrono::milliseconds ThreadShortageWindow() { return kShortageWindow; }

std::size_t WorkerStackSize() { return kStackSize; }

}  // namespace host_framework

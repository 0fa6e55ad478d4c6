// Worker threads as Windows keeps them: named for debuggers, with a small reserved stack, so
// that a 32-bit process holds many of them at once.
#include <gtest/gtest.h>
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "host_framework/workers.h"
#include "numora/host/base_thread.h"
#include "numora/host/wide_text.h"

namespace {

constexpr std::chrono::seconds kWaitTimeout{60};

struct ThreadFacts {
  WideString description;
  std::size_t reservedStack = 0;
  DWORD thread = 0;
};

// Looked up at run time: older headers do not declare it.
using GetThreadDescriptionCall = HRESULT(WINAPI*)(HANDLE, PWSTR*);

GetThreadDescriptionCall FindGetThreadDescription() {
  const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription");
  return reinterpret_cast<GetThreadDescriptionCall>(reinterpret_cast<void (*)()>(found));
}

ThreadFacts FactsOfThisThread() {
  ThreadFacts facts;
  PWSTR description = nullptr;
  const auto getDescription = FindGetThreadDescription();
  if (getDescription != nullptr && SUCCEEDED(getDescription(GetCurrentThread(), &description)) &&
      description != nullptr) {
    facts.description = description;
    LocalFree(description);
  }
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  facts.reservedStack = high - low;
  facts.thread = GetCurrentThreadId();
  return facts;
}

// The reservation a thread gets when its creator names none, from the executable's header.
std::size_t ExecutablesDefaultStack() {
  const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  return nt->OptionalHeader.SizeOfStackReserve;
}

class FactsWorker : public BaseThread {
 public:
  FactsWorker(std::string name, ThreadFacts& facts) : BaseThread(std::move(name)), facts_(facts) {
    _bAutoDelete = true;
  }
  int Action() override {
    facts_ = FactsOfThisThread();
    return 0;
  }

 private:
  ThreadFacts& facts_;
};

TEST(WorkerThread, IsNamedForDebuggersAndReservesOnlyItsSmallStack) {
  ThreadFacts facts;
  ASSERT_TRUE((new FactsWorker("NumoraFucEventThread-42", facts))->Run());
  ASSERT_TRUE(host_framework::WaitForWorkers(kWaitTimeout));

  EXPECT_NE(facts.thread, GetCurrentThreadId());
  EXPECT_EQ(facts.description, L"NumoraFucEventThread-42");
  // Without the reservation flag the size would only be the first commit, and the stack would
  // reserve the executable's default. (Wine reserves at least 1 MiB whatever is asked.)
  EXPECT_GE(facts.reservedStack, host_framework::WorkerStackSize());
  EXPECT_LT(facts.reservedStack, ExecutablesDefaultStack());
}

// Held inside Action until released, so that all of them are alive at once.
class HeldWorker : public BaseThread {
 public:
  struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t arrived = 0;
    bool released = false;
    DWORD testThread = GetCurrentThreadId();
  };

  explicit HeldWorker(Hold& hold) : BaseThread("NumoraThread"), hold_(hold) { _bAutoDelete = true; }
  int Action() override {
    std::unique_lock lock(hold_.mutex);
    ++hold_.arrived;
    hold_.changed.notify_all();
    // A worker refused a thread runs on the test's own thread: it must not hold that.
    if (GetCurrentThreadId() == hold_.testThread) return 0;
    hold_.changed.wait(lock, [&] { return hold_.released; });
    return 0;
  }

 private:
  Hold& hold_;
};

// With the executable's default 2 MiB stacks a 32-bit process under Wine fits about 650 live
// threads; with the workers' own stacks at least 950 (Wine's 1 MiB minimum; more on Windows).
// The framework's limit on worker threads is raised for this test, which is about the stacks.
TEST(WorkerThread, MoreWorkersThanDefaultStacksAllowAreAliveAtOnceEachOnItsOwnThread) {
  constexpr std::size_t kWorkers = 800;
  host_framework::SetWorkerThreadLimit(kWorkers);
  HeldWorker::Hold hold;
  std::size_t started = 0;
  for (std::size_t i = 0; i < kWorkers; ++i) started += (new HeldWorker(hold))->Run() ? 1 : 0;
  {
    std::unique_lock lock(hold.mutex);
    EXPECT_TRUE(hold.changed.wait_for(lock, kWaitTimeout, [&] { return hold.arrived >= started; }));
    hold.released = true;
    hold.changed.notify_all();
  }
  ASSERT_TRUE(host_framework::WaitForWorkers(kWaitTimeout));
  host_framework::SetWorkerThreadLimit(host_framework::kDefaultWorkerThreadLimit);
  EXPECT_EQ(started, kWorkers) << "a refused start runs the worker on the caller's thread";
}

}  // namespace

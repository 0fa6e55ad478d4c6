// A process that writes to a store for the tests that need a second process:
//   store_child post <dir>              a session, three events, a forced upload; exits
//   store_child events <dir> <n>        a session and n events "e<i>"; exits
//   store_child first-open <dir> <gate> <n> <name>
//                                       says "ready", waits for the file <gate>, then opens the
//                                       store at once with the others ("opened", or "refused"
//                                       and exit code 2) and records n events "<name>-<i>"
//   store_child hold-post <dir>         (store_child_testing only) a session, three events
//                                       "held-<i>" and a forced upload that stops after its
//                                       batch file is in the outbox and before its commit:
//                                       says "renamed <file name>" and waits to be killed
//   store_child crash-writes <dir> <n>  n threads writing until the process is killed
//   store_child exit-while-writing <dir> <n>
//                                       n threads writing; main returns while they still do
//   store_child staged-post <dir> <gates>
//                                       a session ("opened"), three events ("rows"), a forced
//                                       upload ("post"); before the events it waits for the
//                                       file <gates>/rows, before the upload for <gates>/post
// Every line it prints is written after the call it names has returned:
//   "event <id>", "report <id>", "post", and "failed <id>" for a call that did not record.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "crash_rows.h"
#include "gndd_store/diagnostics.h"
#include "numora/host/statistics_library.h"
#if defined(STORE_CHILD_TESTING)
#include "gndd_store/tuning.h"
#endif

namespace {

// One write per line: lines of different threads never interleave in the pipe.
void Say(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) std::_Exit(3);
}

StatisticHandle Open(const char* dir) {
  const WideString wide(dir, dir + std::strlen(dir));
  return gndd::Init(wide.c_str(), 0, crash_rows::kKey, "1.0", 0, 0, "c", "en-US", 255, "");
}

void WriteEvents(StatisticHandle handle) {
  for (int i = 0; i < 3; ++i) {
    const std::string id = "posted-" + std::to_string(i);
    gndd::EventCount(handle, id.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 1);
  }
}

int Post(const char* dir) {
  const StatisticHandle handle = Open(dir);
  if (handle == 0) return 2;
  WriteEvents(handle);
  if (gndd::SendInit(handle, 1) != gndd_store::kRecorded) return 2;
  Say("post");
  return 0;  // an orderly exit
}

// Waits for the test to create `gate`; false after a minute.
bool WaitFor(const std::filesystem::path& gate) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!std::filesystem::exists(gate)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int Events(const char* dir, int count) {
  const StatisticHandle handle = Open(dir);
  if (handle == 0) return 2;
  for (int i = 0; i < count; ++i) {
    // Appended, as g++ 12 at -O3 takes "e" + std::string&& for an overlapping copy.
    std::string id = "e";
    id.append(std::to_string(i));
    if (gndd::EventCount(handle, id.c_str(), "data", nullptr, 0, "code", 0, nullptr, 1) != 0) {
      return 2;
    }
  }
  return 0;
}

int FirstOpen(const char* dir, const std::filesystem::path& gate, int count,
              const std::string& name) {
  Say("ready");
  // Spins rather than naps, so that the children open within a scheduling slice of each
  // other once the test makes the gate.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!std::filesystem::exists(gate)) {
    if (std::chrono::steady_clock::now() > deadline) return 3;
    std::this_thread::yield();
  }
  const StatisticHandle handle = Open(dir);
  if (handle == 0) {
    Say("refused");
    return 2;
  }
  Say("opened");
  for (int i = 0; i < count; ++i) {
    const std::string id = name + "-" + std::to_string(i);
    const int result =
        gndd::EventCount(handle, id.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 1);
    Say((result == gndd_store::kRecorded ? "event " : "failed ") + id);
  }
  return 0;
}

#if defined(STORE_CHILD_TESTING)
int HoldPost(const char* dir) {
  const StatisticHandle handle = Open(dir);
  if (handle == 0) return 2;
  for (int i = 0; i < 3; ++i) {
    const std::string id = "held-" + std::to_string(i);
    if (gndd::EventCount(handle, id.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 1) != 0) {
      return 2;
    }
  }
  gndd_store::SetBatchFileWrittenHookForTesting([](const char* name) {
    Say(std::string("renamed ") + name);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // until the test kills it
  });
  gndd::SendInit(handle, 1);
  return 4;  // never: the hook does not return
}
#endif

int StagedPost(const char* dir, const std::filesystem::path& gates) {
  const StatisticHandle handle = Open(dir);
  if (handle == 0) return 2;
  Say("opened");
  if (!WaitFor(gates / "rows")) return 2;
  WriteEvents(handle);
  Say("rows");
  if (!WaitFor(gates / "post")) return 2;
  if (gndd::SendInit(handle, 1) != gndd_store::kRecorded) return 2;
  Say("post");
  return 0;
}

// Writes rows of thread `thread` for ever, saying which were recorded and which were not.
[[noreturn]] void WriteForever(StatisticHandle handle, int thread, bool post,
                               std::atomic<long>* acks) {
  for (long i = 0;; ++i) {
    const crash_rows::Row row = crash_rows::MakeRow(thread, i);
    const crash_rows::RecordTexts texts(row.id);
    const bool report = i % 5 == 4;
    const int result = report ? gndd::SendDevInfo(handle, texts.get())
                              : gndd::EventCount(handle, row.id.c_str(), row.data.c_str(),
                                                 i % 2 == 0 ? texts.get() : nullptr, 0,
                                                 row.eventCode.c_str(), 0, nullptr, 1);
    if (result == gndd_store::kRecorded) {
      Say((report ? "report " : "event ") + row.id);
      acks->fetch_add(1);
    } else {
      Say("failed " + row.id);
    }
    if (post && thread == 0 && i % 25 == 24 && gndd::SendInit(handle, 1) == gndd_store::kRecorded) {
      Say("post");
    }
  }
}

int CrashWrites(const char* dir, int threads) {
  const StatisticHandle handle = Open(dir);
  if (handle == 0) return 2;
  Say("ready");
  std::atomic<long> acks{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) writers.emplace_back(WriteForever, handle, t, true, &acks);
  for (auto& writer : writers) writer.join();  // never: the test kills the process
  return 0;
}

int ExitWhileWriting(const char* dir, int threads) {
  const StatisticHandle handle = Open(dir);
  if (handle == 0) return 2;
  static std::atomic<long> acks{0};  // the writers outlive main
  for (int t = 0; t < threads; ++t) {
    std::thread(WriteForever, handle, t, false, &acks).detach();
  }
  while (acks.load() < 200) std::this_thread::yield();
  return 0;  // exit() runs while the writers are still inside the library
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "post") == 0) return Post(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "crash-writes") == 0) {
    return CrashWrites(argv[2], std::atoi(argv[3]));
  }
  if (argc == 4 && std::strcmp(argv[1], "exit-while-writing") == 0) {
    return ExitWhileWriting(argv[2], std::atoi(argv[3]));
  }
  if (argc == 4 && std::strcmp(argv[1], "staged-post") == 0) return StagedPost(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "events") == 0) return Events(argv[2], std::atoi(argv[3]));
  if (argc == 6 && std::strcmp(argv[1], "first-open") == 0) {
    return FirstOpen(argv[2], argv[3], std::atoi(argv[4]), argv[5]);
  }
#if defined(STORE_CHILD_TESTING)
  if (argc == 3 && std::strcmp(argv[1], "hold-post") == 0) return HoldPost(argv[2]);
#endif
  std::fprintf(stderr,
               "usage: store_child post <dir> | events <dir> <n> | crash-writes <dir> <threads> | "
               "exit-while-writing <dir> <threads> | staged-post <dir> <gates> | "
               "first-open <dir> <gate> <n> <name> | hold-post <dir>\n");
  return 1;
}

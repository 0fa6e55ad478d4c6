// A process that writes to a store for the tests that need a second process:
//   store_child post <dir>              a session, three events, a forced upload; exits
//   store_child crash-writes <dir> <n>  n threads writing until the process is killed
// Every line it prints is written after the call it names has returned:
//   "event <id>", "report <id>", "post".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "crash_rows.h"
#include "gndd_store/diagnostics.h"
#include "numora/host/statistics_library.h"

namespace {

// One write per line: lines of different threads never interleave in the pipe.
void Say(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) std::_Exit(3);
}

StatisticHandle Open(const char* dir) {
  const std::u16string wide(dir, dir + std::strlen(dir));
  return gndd::Init(wide.c_str(), 0, crash_rows::kKey, "1.0", 0, 0, "c", "en-US", 255, "");
}

int Post(const char* dir) {
  const StatisticHandle handle = Open(dir);
  if (handle == 0) return 2;
  for (int i = 0; i < 3; ++i) {
    const std::string id = "posted-" + std::to_string(i);
    gndd::EventCount(handle, id.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 1);
  }
  if (gndd::SendInit(handle, 1) != gndd_store::kRecorded) return 2;
  Say("post");
  return 0;  // an orderly exit: the library closes the store
}

[[noreturn]] void WriteForever(StatisticHandle handle, int thread) {
  for (long i = 0;; ++i) {
    const crash_rows::Row row = crash_rows::MakeRow(thread, i);
    const crash_rows::RecordTexts texts(row.id);
    if (i % 5 == 4) {
      if (gndd::SendDevInfo(handle, texts.get()) == gndd_store::kRecorded) Say("report " + row.id);
    } else if (gndd::EventCount(handle, row.id.c_str(), row.data.c_str(),
                                i % 2 == 0 ? texts.get() : nullptr, 0, row.eventCode.c_str(), 0,
                                nullptr, 1) == gndd_store::kRecorded) {
      Say("event " + row.id);
    }
    if (thread == 0 && i % 25 == 24 && gndd::SendInit(handle, 1) == gndd_store::kRecorded) {
      Say("post");
    }
  }
}

int CrashWrites(const char* dir, int threads) {
  const StatisticHandle handle = Open(dir);
  if (handle == 0) return 2;
  Say("ready");
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) writers.emplace_back(WriteForever, handle, t);
  for (auto& writer : writers) writer.join();  // never: the test kills the process
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "post") == 0) return Post(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "crash-writes") == 0) {
    return CrashWrites(argv[2], std::atoi(argv[3]));
  }
  std::fprintf(stderr, "usage: store_child post <dir> | crash-writes <dir> <threads>\n");
  return 1;
}

// The host's debug log: where lines go, capturing them, and many threads writing at once.
#include "numora/host/log_helper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_framework/log.h"
#include "numora/host/utilities.h"
#include "numora_testing/temp_dir.h"

using numora_testing::TempDir;

namespace {

namespace fs = std::filesystem;

// Points the debug log at a file for one test; stderr again afterwards.
class ScopedLogFile {
 public:
  explicit ScopedLogFile(const fs::path& path) {
    host_framework::SetLogFile(path.string<WideChar>());
  }
  // A copy's destructor would send the log back to stderr while the test still expects lines in
  // its file.
  ScopedLogFile(const ScopedLogFile&) = delete;
  ScopedLogFile& operator=(const ScopedLogFile&) = delete;
  // The empty path selects stderr. Declare this object after the TempDir: locals are destroyed in
  // reverse order, so the log leaves the file before the TempDir is destroyed.
  ~ScopedLogFile() { host_framework::SetLogFile(WIDE_TEXT("")); }
};

// Binary mode keeps the bytes as they are, so newlines and UTF-8 compare exactly. A file that
// cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// A final newline adds no extra entry: "a\nb\n" gives two lines, not three.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

void WriteDebug(const WideString& line) { LogHelper::GetInstance()->WriteDebug(line); }

TEST(LogHelperTest, LinesAreAppendedToTheConfiguredFileAsUtf8) {
  TempDir temp;
  const fs::path logFile = temp.path() / "debug.log";
  // The temporary stream closes at the end of this statement, so the earlier line is in the file
  // before the log writes to it.
  std::ofstream(logFile, std::ios::binary) << "earlier line\n";
  ScopedLogFile toFile(logFile);

  WriteDebug(WIDE_TEXT("first"));
  WriteDebug(WIDE_TEXT("SendDeviceEvent imei is empty. deviceID:\u4e2d\U0001F600"));
  WriteDebug(WIDE_TEXT(""));

  // The earlier line must survive, the three-byte and four-byte characters must arrive whole, and
  // the empty line must still add its newline.
  EXPECT_EQ(ReadFile(logFile),
            "earlier line\nfirst\n"
            "SendDeviceEvent imei is empty. deviceID:\xE4\xB8\xAD\xF0\x9F\x98\x80\n\n");
}

TEST(LogHelperTest, WithoutAFileLinesGoToStderr) {
  host_framework::SetLogFile(WIDE_TEXT(""));
  ::testing::internal::CaptureStderr();
  WriteDebug(WIDE_TEXT("Numora::GetIMEIInfo Unknow OS type."));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Numora::GetIMEIInfo Unknow OS type.\n");
}

TEST(LogHelperTest, LineThatCannotReachItsFileGoesToStderrInstead) {
  TempDir temp;
  // The parent directory does not exist, so opening the file for writing fails.
  ScopedLogFile toFile(temp.path() / "no-such-dir" / "debug.log");

  ::testing::internal::CaptureStderr();
  WriteDebug(WIDE_TEXT("not lost"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "not lost\n");
}

TEST(LogHelperTest, CaptureKeepsLinesInsteadOfWritingThem) {
  TempDir temp;
  const fs::path logFile = temp.path() / "debug.log";
  ScopedLogFile toFile(logFile);

  {
    host_framework::LogCapture outer;
    WriteDebug(WIDE_TEXT("one"));
    {
      host_framework::LogCapture inner;
      WriteDebug(WIDE_TEXT("two"));
    }
    WriteDebug(WIDE_TEXT("three"));
    // "three" was written after the inner capture ended, so only the end of the outermost one
    // resumes writing.
    EXPECT_EQ(outer.Lines(),
              (std::vector<WideString>{WIDE_TEXT("one"), WIDE_TEXT("two"), WIDE_TEXT("three")}));
  }
  EXPECT_FALSE(fs::exists(logFile)) << "captured lines are not written";

  WriteDebug(WIDE_TEXT("after capture"));
  // The file holds this line alone: captured lines are not written out later.
  EXPECT_EQ(ReadFile(logFile), "after capture\n");
  host_framework::LogCapture fresh;
  EXPECT_TRUE(fresh.Lines().empty()) << "a new capture starts empty";
}

class ConcurrentLogTest : public ::testing::TestWithParam<bool> {};

TEST_P(ConcurrentLogTest, LinesFromManyThreadsNeverInterleave) {
  constexpr int kThreads = 4;
  constexpr int kLines = 250;
  const bool capture = GetParam();
  TempDir temp;
  const fs::path logFile = temp.path() / "debug.log";
  ScopedLogFile toFile(logFile);
  // Optional, so that one test body runs with a capture that lasts until the lines are read, or
  // with none at all.
  std::optional<host_framework::LogCapture> captured;
  if (capture) captured.emplace();

  // Thread and number make each line unique, and the long run of one letter per thread shows a
  // mix: a line of thread 2 must end in 200 times 'c'.
  const auto lineText = [](int thread, int n) {
    return "thread " + std::to_string(thread) + " line " + std::to_string(n) + " " +
           std::string(200, static_cast<char>('a' + thread));
  };
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int n = 0; n < kLines; ++n) {
        const std::string text = lineText(t, n);
        // Widening char by char is enough here because the text is plain ASCII.
        WriteDebug(WideString(text.begin(), text.end()));
      }
    });
  }
  for (auto& writer : writers) writer.join();

  std::vector<std::string> lines;
  if (capture) {
    for (const auto& line : captured->Lines()) {
      lines.push_back(CCodeOperation::UnicodeToUTF_8(line));
    }
  } else {
    lines = SplitLines(ReadFile(logFile));
  }
  std::set<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int n = 0; n < kLines; ++n) expected.insert(lineText(t, n));
  }
  // The set comparison below would hide a line written twice; the count, 4 * 250 = 1000, does not.
  EXPECT_EQ(lines.size(), expected.size());
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
}

INSTANTIATE_TEST_SUITE_P(Sinks, ConcurrentLogTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Captured" : "ToFile"; });

}  // namespace

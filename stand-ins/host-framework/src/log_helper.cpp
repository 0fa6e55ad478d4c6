// The debug log: a file under the host's log directory, stderr, or a test's capture.
#include "numora/host/log_helper.h"

#include <cstdio>
#include <fstream>
#include <mutex>
#include <vector>

#include "host_framework/log.h"
#include "numora/host/utilities.h"
#include "path_text.h"

namespace {

// One mutex guards the path, the capture count and the captured lines, and is held through the
// write so that lines from several threads do not mix.
class DebugLog final : public LogHelper {
 public:
  void WriteDebug(const WideString& line) override {
    std::lock_guard lock(mutex_);
    if (captures_ > 0) {
      captured_.push_back(line);
      return;
    }
    const std::string text = CCodeOperation::UnicodeToUTF_8(line) + "\n";
    if (!path_.empty()) {
      std::ofstream file(path_, std::ios::app | std::ios::binary);
      // If the file could not be opened, this write fails too, and the line falls through to
      // stderr.
      if (file.write(text.data(), static_cast<std::streamsize>(text.size()))) return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
  }

  void SetFile(host_framework::NativePath path) {
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
  }

  void BeginCapture() {
    std::lock_guard lock(mutex_);
    // Captures nest: only the outermost clears the lines, so an inner one also sees what was kept
    // before it began.
    if (captures_++ == 0) captured_.clear();
  }

  void EndCapture() {
    std::lock_guard lock(mutex_);
    // The captured lines stay until the next outermost capture starts; writing resumes once the
    // count is back to 0.
    --captures_;
  }

  std::vector<WideString> Captured() {
    std::lock_guard lock(mutex_);
    return captured_;
  }

 private:
  std::mutex mutex_;
  host_framework::NativePath path_;
  int captures_ = 0;
  std::vector<WideString> captured_;
};

DebugLog& Log() {
  static auto* log = new DebugLog();  // workers may log during static destruction
  return *log;
}

}  // namespace

LogHelper* LogHelper::GetInstance() { return &Log(); }

namespace host_framework {

void SetLogFile(const WideString& path) { Log().SetFile(ToNativePath(path)); }

LogCapture::LogCapture() { Log().BeginCapture(); }
LogCapture::~LogCapture() { Log().EndCapture(); }
// Returns a copy of the lines shared by all live captures.
std::vector<WideString> LogCapture::Lines() const { return Log().Captured(); }

}  // namespace host_framework

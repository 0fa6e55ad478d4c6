// Where the host's debug log goes, and capturing it in tests.
#pragma once

#include <string>
#include <vector>

#include "numora/host/api_export.h"
#include "numora/host/wide_text.h"

namespace host_framework {

// Lines are appended to this file (UTF-8, one per line); empty sends them to stderr.
HOST_FRAMEWORK_API void SetLogFile(const WideString& path);

// While one lives, log lines are kept here instead of being written.
class HOST_FRAMEWORK_API LogCapture {
 public:
  LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture();

  std::vector<WideString> Lines() const;
};

}  // namespace host_framework

// Capturing what the process writes to the debugger output.
#pragma once

#include <string>
#include <vector>

#include "numora/host/api_export.h"

namespace win32_layer {

// While one lives, every OutputDebugStringA text is kept, exactly as written, instead of
// going to the default sink: the system's debugger output on Windows, stderr elsewhere (one
// text per line). On Windows an attached debugger takes the text before a capture can.
class WIN32_LAYER_API DebugOutputCapture {
 public:
  DebugOutputCapture();
  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;
  ~DebugOutputCapture();

  std::vector<std::string> Texts() const;
};

}  // namespace win32_layer

// Capturing what the process writes to the debugger output.
#pragma once

#include <string>
#include <vector>

#include "host/api_export.h"

namespace win32_layer {

// While one lives, every OutputDebugStringA text is kept, exactly as written, instead of
// going to the default sink (stderr, one text per line).
class WIN32_LAYER_API DebugOutputCapture {
 public:
  DebugOutputCapture();
  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;
  ~DebugOutputCapture();

  std::vector<std::string> Texts() const;
};

}  // namespace win32_layer

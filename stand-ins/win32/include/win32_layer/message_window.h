// A window with a message loop of its own, for hosts that receive window messages.
#pragma once

#include "host/api_export.h"
#include "host/win32_api.h"

namespace win32_layer {

// Creates a window whose procedure runs on the window's own loop thread for posted messages.
// Null when no window can be made.
WIN32_LAYER_API HWND CreateMessageWindow(WNDPROC procedure);
// Delivers what is still queued, stops the loop and destroys the window.
WIN32_LAYER_API void DestroyMessageWindow(HWND window);

}  // namespace win32_layer

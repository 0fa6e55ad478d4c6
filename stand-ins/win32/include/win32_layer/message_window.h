// A window with a message loop of its own, for hosts that receive window messages.
#pragma once

#include "numora/host/api_export.h"
#include "numora/host/win32_api.h"

namespace win32_layer {

// The host's procedure for its window. Plain calling convention, so that the same procedure
// serves every platform; on Windows the layer's own window procedure forwards to it.
using MessageProcedure = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Creates a window whose procedure runs on the window's own loop thread for posted messages.
// The procedure sees the application's messages (WM_USER and above, below the registered
// range) only; the system's own are answered by the layer. Null when no window can be made.
WIN32_LAYER_API HWND CreateMessageWindow(MessageProcedure procedure);
// Delivers what is still queued, stops the loop and destroys the window. Not from the
// window's own procedure.
WIN32_LAYER_API void DestroyMessageWindow(HWND window);

}  // namespace win32_layer

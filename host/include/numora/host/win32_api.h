// The handful of Windows calls the module and the host framework make. On Windows these are
// the system's own; elsewhere the win32 layer library provides working equivalents.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdint>

#include "numora/host/api_export.h"

using BOOL = int;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LPCSTR = const char*;
using HWND = struct HWND__*;
using HKEY = struct HKEY__*;
using HINSTANCE = struct HINSTANCE__*;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

#define WM_USER 0x0400
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))

// Milliseconds since the system started, wrapping at 2^32.
WIN32_LAYER_API DWORD GetTickCount();

// Writes one text to the debugger-output sink, exactly as given.
WIN32_LAYER_API void OutputDebugStringA(LPCSTR text);

// Queues a message for the window's loop. FALSE when the window does not exist.
WIN32_LAYER_API BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Calls the window's procedure and returns its result; 0 when the window does not exist.
WIN32_LAYER_API LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// TRUE while the window exists.
WIN32_LAYER_API BOOL IsWindow(HWND window);
#endif

// The window message that carries a heap copy of a host message (wParam 0, lParam the copy).
inline constexpr UINT kHostMessageWindowMessage = WM_USER + 100;

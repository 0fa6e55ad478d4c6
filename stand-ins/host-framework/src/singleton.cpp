/*
 * Defines the static window handle of Singleton, null at the start.
 */
#include "numora/host/message_center.h"

HWND Singleton::_hWnd = nullptr;

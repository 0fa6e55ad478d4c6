#include "host/message_center.h"

HWND Singleton::_hWnd = nullptr;

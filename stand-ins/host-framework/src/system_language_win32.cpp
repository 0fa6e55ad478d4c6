/*
 * Asks Windows for the user's locale name, falling back to "en-US".
 */
#include <windows.h>

#include "numora/host/utilities.h"

// The user's locale name, e.g. "de-DE".
WideString BaseOperation::GetSysLanguage() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const int length = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  // The length includes the terminator: 0 is a failure, 1 an empty name.
  if (length <= 1) return L"en-US";
  return WideString(name, static_cast<std::size_t>(length - 1));
}

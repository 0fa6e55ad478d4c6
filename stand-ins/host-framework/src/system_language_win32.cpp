#include <windows.h>

#include "numora/host/utilities.h"

// The user's locale name, e.g. "de-DE".
std::u16string BaseOperation::GetSysLanguage() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const int length = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  if (length <= 1) return u"en-US";
  return std::u16string(reinterpret_cast<const char16_t*>(name),
                        static_cast<std::size_t>(length - 1));
}

// The language tag from the locale environment: "de_DE.UTF-8@euro" becomes "de-DE".
#include <cstdlib>
#include <string>

#include "numora/host/utilities.h"

WideString BaseOperation::GetSysLanguage() {
  std::string locale;
  // The first variable that is set and not empty wins, so LC_ALL goes before LANG.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      locale = value;
      break;
    }
  }
  // Cut before the comparison, so "C.UTF-8" also counts as "C" and gives "en-US".
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return WIDE_TEXT("en-US");
  for (char& c : locale) {
    if (c == '_') c = '-';
  }
  return CCodeOperation::UTF_8ToUnicode(locale);
}

#include <string>

#include "numora/host/utilities.h"

std::u16string CVersion::ToStringW() const {
  std::u16string text;
  for (const unsigned short part : {_nMajor, _nMinor, _nBuild, _nRevision}) {
    if (!text.empty()) text.push_back(u'.');
    for (const char c : std::to_string(part)) text.push_back(static_cast<char16_t>(c));
  }
  return text;
}

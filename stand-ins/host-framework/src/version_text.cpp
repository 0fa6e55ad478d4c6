#include <string>

#include "numora/host/utilities.h"

WideString CVersion::ToStringW() const {
  WideString text;
  for (const unsigned short part : {_nMajor, _nMinor, _nBuild, _nRevision}) {
    if (!text.empty()) text.push_back(WIDE_TEXT('.'));
    for (const char c : std::to_string(part)) text.push_back(static_cast<WideChar>(c));
  }
  return text;
}

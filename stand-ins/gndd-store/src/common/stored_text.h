// How texts are kept in the database so that they come back exactly as they were given:
// a missing (null) text is SQL NULL; a narrow text is TEXT when it is well-formed UTF-8 and
// otherwise a BLOB of its exact bytes; a wide text is TEXT (as UTF-8) when it is well-formed
// UTF-16 and otherwise a BLOB of its code units, little-endian.
#pragma once

#include <optional>
#include <string>

#include "gndd_store/records.h"
#include "sqlite.h"

namespace gndd_store {

// Copies a caller's text; null stays null, empty stays empty.
inline Text CopyText(const char* text) { return text != nullptr ? Text(text) : std::nullopt; }
inline WideText CopyText(const char16_t* text) {
  return text != nullptr ? WideText(text) : std::nullopt;
}

int BindNarrow(sqlite::Statement& statement, int index, const Text& text);
int BindWide(sqlite::Statement& statement, int index, const WideText& text);

Text ColumnNarrow(const sqlite::Statement& statement, int column);
WideText ColumnWide(const sqlite::Statement& statement, int column);

}  // namespace gndd_store

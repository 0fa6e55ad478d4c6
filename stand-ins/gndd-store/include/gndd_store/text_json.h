// How stored texts appear in JSON (upload batches, reports). JSON strings must be UTF-8, so
// a text that is not is written as an object holding its bytes in hex; nothing is replaced.
//   null text                 -> null
//   well-formed text          -> "the text"
//   other bytes (narrow)      -> {"hex": "ff00..."}
//   lone surrogates (wide)    -> {"utf16le_hex": "..."}
#pragma once

#include <nlohmann/json.hpp>

#include "gndd_store/records.h"

namespace gndd_store {

nlohmann::json TextToJson(const Text& text);
nlohmann::json WideTextToJson(const WideText& text);
nlohmann::json DeviceRecordToJson(const DeviceRecord& record);

// The text for a person to read on a terminal: "(null)" for null, "\xff" escapes for bytes
// that are not UTF-8 and for control characters, "\u202e" escapes for the C1 controls and
// for the bidirectional marks and overrides, so that nothing in it acts on the terminal or
// reorders what is shown.
std::string TextForDisplay(const Text& text);
std::string WideTextForDisplay(const WideText& text);

}  // namespace gndd_store

// The arguments that name things in the harness's folder, and what the store must make of
// them: data directories for Init, paths for SendData, and device records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "statistics_library/call_script.h"
#include "statistics_library/store_folder.h"

namespace store_fuzz {

// A data directory and the store it names (-1: Init must refuse it): null, empty, either
// store, store 0 or 1 spelled otherwise (a trailing separator, "./", through a link to a
// folder above it, as long as the limit allows), a file, a link to a store's directory, or
// a missing folder with any name.
struct DirChoice {
  WideArg dir;
  int store = -1;
};
DirChoice PickDataDir(CallScript& script, const StoreFolder& folder, CallBudget& budget);

// A path for SendData and what the store must find there: null, empty, a file (also the
// empty one, also spelled with "./"), a folder, or a missing file with any name or a long
// one.
struct PathChoice {
  WideArg path;
  const char* status = "missing";
  std::optional<std::int64_t> size;
  std::optional<std::string> sha256;
};
PathChoice PickPath(CallScript& script, const StoreFolder& folder, CallBudget& budget);

// Null, or a record with a text of any kind in each slot and any numbers.
RecordArg PickRecord(CallScript& script, CallBudget& budget);

}  // namespace store_fuzz

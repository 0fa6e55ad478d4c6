// Where the library's diagnostic lines go, for tests and the simulator. Only the testing build
// of the library (target gndd_store_testing) has it; the installed library always writes them
// to standard error.
#pragma once

#include "numora/host/api_export.h"

namespace gndd_store {

// Receives each diagnostic line, without a line end, from any thread; it must not call back
// into the library. Null restores the default: standard error, prefixed "GNDD: ".
using DiagnosticSink = void (*)(const char* line);
GNDD_API void SetDiagnosticSink(DiagnosticSink sink);

}  // namespace gndd_store

// The statistics library's own diagnostics, and what its calls return.
//
// Init returns 0 when it cannot open a store; the reason goes to the diagnostic sink, one
// line per problem. The application key never appears in a line, only how it is malformed.
// SendInit, SendDevInfo, SendData and EventCount return one of the results below; the module
// ignores them, but a host or a test may look.
#pragma once

#include "numora/host/api_export.h"

namespace gndd_store {

// The call's row is committed: it survives a crash of the process from here on.
inline constexpr int kRecorded = 0;
// Nothing was recorded: no store is open in this process to take a call whose handle names
// no session.
inline constexpr int kNotRecorded = -1;
// The store could not commit the row (disk full, I/O error, store closed at exit).
inline constexpr int kStoreFailed = -2;

// Receives each diagnostic line, without a line end, from any thread; it must not call back
// into the library. Null restores the default: standard error, prefixed "GNDD: ".
using DiagnosticSink = void (*)(const char* line);
GNDD_API void SetDiagnosticSink(DiagnosticSink sink);

}  // namespace gndd_store

// The statistics library's own diagnostics, and what its calls return.
//
// Init returns 0 when it cannot open a store; the reason goes to standard error, one line per
// problem, prefixed "GNDD: " (the testing build can send the lines elsewhere). The application
// key never appears in a line, only how it is malformed.
// SendInit, SendDevInfo, SendData and EventCount return one of the results below; the module
// ignores them, but a host or a test may look.
#pragma once

namespace gndd_store {

// The call's row is committed: it survives a crash of the process from here on.
inline constexpr int kRecorded = 0;
// Nothing was recorded: no store is open in this process to take a call whose handle names
// no session.
inline constexpr int kNotRecorded = -1;
// The store could not commit the row (disk full, I/O error, store closed at exit).
inline constexpr int kStoreFailed = -2;

}  // namespace gndd_store

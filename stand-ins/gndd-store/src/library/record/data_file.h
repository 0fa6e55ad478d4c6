// What SendData records of the file it is handed: whether it is there, its size and the
// SHA-256 of its content, read on the caller's thread.
#pragma once

#include "../write_requests.h"

namespace gndd_store {

// Fills status, size and sha256 of `row` from the file its path names. A null path, a path
// that is not valid UTF-16 or names nothing is "missing"; a directory or a file that cannot
// be read through is "unreadable". Throws std::bad_alloc.
void InspectDataFile(DataFileRow& row);

}  // namespace gndd_store

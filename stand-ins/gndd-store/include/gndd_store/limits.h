// The store's limits: what one call may carry, and how large one upload batch grows.
#pragma once

#include <cstddef>

namespace gndd_store {

// The most text one call may carry, all its texts together (the device record's included):
// narrow texts count their bytes, wide texts (paths) two bytes a code unit. A call over it
// is not recorded: it returns kNotRecorded and writes a diagnostic line. Init's texts count
// the same way; over the limit, Init returns 0.
inline constexpr std::size_t kMaxCallTextBytes = 1024 * 1024;

// A batch file holds at most this many rows, and takes no further row once its rows hold
// kMaxBatchBytes; a forced upload writes as many batches as its session's unposted rows
// need. With kMaxCallTextBytes, no batch file passes about 11 MiB.
inline constexpr std::size_t kMaxBatchRows = 10000;
inline constexpr std::size_t kMaxBatchBytes = 4 * 1024 * 1024;

}  // namespace gndd_store

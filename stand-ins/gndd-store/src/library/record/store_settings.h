// Settings a host gives the store through Init's last argument, its extra text: items
// separated by ';', each "name=value". The store reads "store_budget=<size>" (bytes, or with
// a suffix KiB, MiB or GiB), the disk budget of the data directory's store; other items are
// the host's and left alone. The text itself is recorded as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gndd_store {

struct StoreSettings {
  std::optional<std::uint64_t> budgetBytes;
};

// The settings in `extra`; `problem` says why an item the store reads was not taken (its
// setting is then left out), and is empty otherwise.
StoreSettings ReadStoreSettings(std::string_view extra, std::string& problem);

// The least budget taken: the write-ahead log alone takes 4 to 5 MiB (cut back to 4 MiB
// when it starts over), and a batch up to 4 MiB.
inline constexpr std::uint64_t kMinStoreBudgetBytes = 16 * 1024 * 1024;

}  // namespace gndd_store

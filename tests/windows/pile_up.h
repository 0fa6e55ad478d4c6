// What the pile-up child fires and what its host asks for, shared with the test that reads
// its store.
#pragma once

#include <cstddef>

namespace pile_up {

// Far more events than a 32-bit process under Wine holds threads for (about 950).
inline constexpr std::size_t kEvents = 2500;
// The host's own share of its 2 GiB while the workers are piled up: with the framework's
// limit the workers take about 270 MiB and this fits; with a thread each, they take all.
inline constexpr std::size_t kHostBytes = std::size_t{768} << 20;

}  // namespace pile_up

// How much of the process's address space is taken, and by how many threads: what runs out
// first in a 32-bit process. One file per system.
#pragma once

#include <cstddef>

namespace bench {

struct AddressSpace {
  double usedMiB = 0;         // reserved or committed: Windows' regions, Linux's VmSize
  double committedMiB = 0;    // of it, committed (Windows only; 0 elsewhere)
  double largestFreeMiB = 0;  // the largest block still free (Windows only; 0 elsewhere)
  std::size_t threads = 0;    // threads of this process, the caller included
};

AddressSpace SampleAddressSpace();

}  // namespace bench

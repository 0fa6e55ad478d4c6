/*
 * Fills the used size and the thread count from /proc/self/status, opening it afresh for each
 * value; the Windows-only fields keep their zeros.
 */
#include <fstream>
#include <string>

#include "support/address_space.h"

namespace bench {
namespace {

// A "Name:   value" line of /proc/self/status; 0 when absent.
double StatusValue(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, name.size(), name) == 0 && line.size() > name.size() &&
        line[name.size()] == ':') {
      return std::stod(line.substr(name.size() + 1));
    }
  }
  return 0;
}

}  // namespace

AddressSpace SampleAddressSpace() {
  AddressSpace space;
  // The kernel gives VmSize in kB, so 2048 becomes 2 MiB.
  space.usedMiB = StatusValue("VmSize") / 1024.0;
  space.threads = static_cast<std::size_t>(StatusValue("Threads"));
  return space;
}

}  // namespace bench

/*
 * Treats a stream as a terminal only when isatty answers 1 for its descriptor.
 */
#include <unistd.h>

#include "terminal.h"

namespace numora_sim {

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

}  // namespace numora_sim

// Whether an output stream goes to a terminal, where a redrawn progress line makes sense.
#pragma once

#include <cstdio>

namespace numora_sim {

bool IsTerminal(std::FILE* stream);

}  // namespace numora_sim

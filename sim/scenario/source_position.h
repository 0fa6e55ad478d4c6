// A place in a scenario's text, for the errors that name a line and column: apart from the
// JSON parse that finds it, so that what only carries a position needs no JSON library.
#pragma once

#include <cstddef>

namespace numora_sim {

struct SourcePosition {
  std::size_t line = 1;    // from 1
  std::size_t column = 1;  // from 1, in bytes
};

}  // namespace numora_sim

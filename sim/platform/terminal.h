// Whether an output stream goes to a terminal, where a redrawn progress line makes sense.
#pragma once

#include <atomic>
#include <cstdio>

namespace numora_sim {

bool IsTerminal(std::FILE* stream);

// From now on the first Ctrl-C (SIGINT; a console's Ctrl-C or Ctrl-Break on Windows) only
// sets `interrupted`, so that the program can stop what it does and say so; a second one
// ends the process as usual. `interrupted` must live as long as the process.
void StopOnInterrupt(std::atomic<bool>& interrupted);

// The exit code of a program that was interrupted: a shell's for SIGINT.
inline constexpr int kExitInterrupted = 130;

}  // namespace numora_sim

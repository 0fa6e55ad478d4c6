// The channel value the host's installer leaves in the registry, for the framework to read:
// under the 32-bit or the 64-bit machine's key, or none.
#pragma once

#include <optional>
#include <string>

#include "numora/host/wide_text.h"

namespace numora_sim {

inline constexpr WideChar kChannelKey64[] = WIDE_TEXT("Software\\Wow6432Node\\Corvane\\Service");
inline constexpr WideChar kChannelKey32[] = WIDE_TEXT("Software\\Corvane\\Service");
inline constexpr WideChar kChannelValue[] = WIDE_TEXT("ChannelID");

// Empties the simulated machine's registry, then puts the channel there when there is one.
// POSIX fills the framework's own registry; Windows maps this process's HKEY_LOCAL_MACHINE to
// a key of its own (host_registry_win32.cpp). False with `error` when the system refuses:
// the run goes on without the channel.
bool SetRegistryChannel(bool is64, const std::optional<WideString>& channel, std::string& error);

}  // namespace numora_sim

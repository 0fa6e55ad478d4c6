/*
 * Clears the framework's registry before writing, so that a call without a channel leaves none
 * behind from an earlier call.
 */
#include "host_framework/machine.h"
#include "platform/host_registry.h"

namespace numora_sim {

bool SetRegistryChannel(bool is64, const std::optional<WideString>& channel, std::string&) {
  host_framework::ClearRegistry();
  if (channel) {
    host_framework::SetRegValue(HKEY_LOCAL_MACHINE, is64 ? kChannelKey64 : kChannelKey32,
                                kChannelValue, *channel);
  }
  return true;
}

}  // namespace numora_sim

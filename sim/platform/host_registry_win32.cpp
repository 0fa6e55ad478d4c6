// The simulated machine's registry, in this process alone: HKEY_LOCAL_MACHINE is mapped
// (RegOverridePredefKey) to a volatile key of the user's own, named after the process, so
// that the framework reads the channel the scenario sets there, the real machine's registry
// is never written, and runs side by side do not meet. The key goes at exit, and with the
// user's session if the process dies first.
#include <windows.h>

#include <string>
#include <system_error>

#include "platform/host_registry.h"

namespace numora_sim {
namespace {

constexpr WideChar kSimulatedRoot[] = L"Software\\numora-sim";

std::string SystemText(LSTATUS status) {
  return std::system_category().message(static_cast<int>(status));
}

class SimulatedMachine {
 public:
  // Maps HKEY_LOCAL_MACHINE to an empty key of this process's; false with `error` otherwise.
  bool Begin(std::string& error) {
    if (key_ != nullptr) return Clear(error);
    name_ = std::wstring(kSimulatedRoot) + L"\\machine-" + std::to_wstring(GetCurrentProcessId());
    HKEY root = nullptr;
    LSTATUS status =
        RegCreateKeyExW(HKEY_CURRENT_USER, kSimulatedRoot, 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_CREATE_SUB_KEY, nullptr, &root, nullptr);
    if (status == ERROR_SUCCESS) {
      RegCloseKey(root);
      status = RegCreateKeyExW(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                               KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    }
    if (status == ERROR_SUCCESS) status = RegOverridePredefKey(HKEY_LOCAL_MACHINE, key_);
    if (status != ERROR_SUCCESS) {
      error = "cannot make the simulated machine's registry: " + SystemText(status);
      return false;
    }
    return Clear(error);
  }
  ~SimulatedMachine() {
    if (key_ == nullptr) return;
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str());
  }

 private:
  bool Clear(std::string& error) {
    const LSTATUS status = RegDeleteTreeW(key_, nullptr);
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return true;
    error = "cannot empty the simulated machine's registry: " + SystemText(status);
    return false;
  }

  HKEY key_ = nullptr;
  std::wstring name_;
} g_machine;

}  // namespace

bool SetRegistryChannel(bool is64, const std::optional<WideString>& channel, std::string& error) {
  if (!g_machine.Begin(error)) return false;
  if (!channel) return true;
  // Keys below a volatile key must be volatile too.
  HKEY service = nullptr;
  LSTATUS status =
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, is64 ? kChannelKey64 : kChannelKey32, 0, nullptr,
                      REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &service, nullptr);
  if (status == ERROR_SUCCESS) {
    const auto bytes = static_cast<DWORD>((channel->size() + 1) * sizeof(WideChar));
    status = RegSetValueExW(service, kChannelValue, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(channel->c_str()), bytes);
    RegCloseKey(service);
  }
  if (status == ERROR_SUCCESS) return true;
  error = "cannot write the channel to the registry: " + SystemText(status);
  return false;
}

}  // namespace numora_sim

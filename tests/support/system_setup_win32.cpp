// HKEY_LOCAL_MACHINE of this process is redirected to a key of its own under
// HKEY_CURRENT_USER, which is removed when the process ends.
#include <windows.h>

#include <string>

#include "system_setup.h"

namespace {

class PrivateMachineKey {
 public:
  // The process id and tick count make up the key's name, so test processes running side by side
  // each get their own.
  PrivateMachineKey()
      : path_(L"Software\\NumoraTests\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(GetTickCount())) {
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key_, nullptr) != ERROR_SUCCESS) {
      // A null key records the failure: the functions below then do nothing, so the machine's real
      // registry is not written.
      key_ = nullptr;
      return;
    }
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, key_);
  }
  PrivateMachineKey(const PrivateMachineKey&) = delete;
  PrivateMachineKey& operator=(const PrivateMachineKey&) = delete;
  ~PrivateMachineKey() {
    if (key_ == nullptr) return;
    // The redirection is lifted first, while key_ is still open; only then is the key closed and
    // its tree deleted.
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }

  HKEY Key() const { return key_; }

 private:
  std::wstring path_;
  HKEY key_ = nullptr;
};

// Built on first use, which is when the redirection begins, and destroyed at process exit.
PrivateMachineKey& MachineKey() {
  static PrivateMachineKey key;
  return key;
}

}  // namespace

void SetMachineRegValue(const WideString& subkey, const WideString& valueName,
                        const WideString& value) {
  // This call also sets up the redirection, so it must come before the write to
  // HKEY_LOCAL_MACHINE.
  if (MachineKey().Key() == nullptr) return;
  // The size is in bytes and includes the terminating null: two characters take (2 + 1) * 2 = 6.
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(WideChar));
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, subkey.c_str(), valueName.c_str(), REG_SZ, value.c_str(),
                  bytes);
}

void ClearMachineRegistry() {
  if (MachineKey().Key() == nullptr) return;
  // A null subkey empties the key but keeps it, so the redirection stays valid.
  RegDeleteTreeW(MachineKey().Key(), nullptr);
}

std::string UseSystemLanguage(const char* /*posixLocale*/, const char* /*tag*/) {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const int length = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  std::string tag;
  // `length` counts the terminating null: "de-DE" gives 6 and five characters are copied. A failed
  // call gives 0 and an empty tag.
  for (int i = 0; i + 1 < length; ++i) tag.push_back(static_cast<char>(name[i]));  // ASCII
  return tag;
}

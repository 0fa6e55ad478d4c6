/*
 * Hands registry values to the host framework's registry and selects the language through LC_ALL,
 * which changes the environment for the whole process.
 */
#include <cstdlib>

#include "host_framework/machine.h"
#include "numora/host/win32_api.h"
#include "system_setup.h"

void SetMachineRegValue(const WideString& subkey, const WideString& valueName,
                        const WideString& value) {
  host_framework::SetRegValue(HKEY_LOCAL_MACHINE, subkey, valueName, value);
}

void ClearMachineRegistry() { host_framework::ClearRegistry(); }

std::string UseSystemLanguage(const char* posixLocale, const char* tag) {
  ::setenv("LC_ALL", posixLocale, 1);
  return tag;
}

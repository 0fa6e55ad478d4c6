// What a test can make the system report to the framework. Where the platform has a registry
// of its own, the values go to a private copy of HKEY_LOCAL_MACHINE for this process only, so
// tests running side by side never see each other's values.
#pragma once

#include <string>

#include "numora/host/wide_text.h"

// A text value under HKEY_LOCAL_MACHINE, as CRegOperation::GetRegValue will read it.
void SetMachineRegValue(const WideString& subkey, const WideString& valueName,
                        const WideString& value);
// Removes every value set above.
void ClearMachineRegistry();

// Makes the system report the language of `posixLocale` (e.g. "de_DE.UTF-8", whose tag is
// `tag`) where a process can choose its own, and returns the tag the system reports from now
// on. On Windows the user's locale is not the process's to choose: that tag is returned.
std::string UseSystemLanguage(const char* posixLocale, const char* tag);

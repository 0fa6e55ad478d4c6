// The registry and system facts a host fills in (or a test overrides).
#pragma once

#include <optional>
#include <string>

#include "numora/host/api_export.h"
#include "numora/host/wide_text.h"
#include "numora/host/win32_api.h"

namespace host_framework {

// Registry values read by CRegOperation::GetRegValue. Where the platform has a real registry
// these calls are not offered and the registry itself is read.
HOST_FRAMEWORK_API void SetRegValue(HKEY root, const WideString& subkey,
                                    const WideString& valueName, const WideString& value);
HOST_FRAMEWORK_API void ClearRegistry();

// Overrides what CSystemInfo::is64 answers; nullopt restores the machine's own answer.
HOST_FRAMEWORK_API void SetIs64ForTesting(std::optional<bool> is64);

}  // namespace host_framework

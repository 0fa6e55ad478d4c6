// The registry values a host fills in where the platform has no registry of its own.
#pragma once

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

}  // namespace host_framework

// Host paths are UTF-16; this is the form the platform's file calls take.
#pragma once

#include <filesystem>
#include <string>

#include "numora/host/wide_text.h"

namespace host_framework {

using NativePath = std::filesystem::path;

NativePath ToNativePath(const WideString& path);

}  // namespace host_framework

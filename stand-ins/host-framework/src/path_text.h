// Host paths are UTF-16; this is the form the platform's file calls take.
#pragma once

#include <filesystem>
#include <string>

namespace host_framework {

using NativePath = std::filesystem::path;

NativePath ToNativePath(const std::u16string& path);

}  // namespace host_framework

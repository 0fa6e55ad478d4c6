// Windows only: the command line that hands a program its arguments as the C runtime splits
// them again (quoted where needed, backslashes doubled before a quote). UTF-8 arguments.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace numora_testing {

std::wstring WindowsCommandLine(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments);

}  // namespace numora_testing

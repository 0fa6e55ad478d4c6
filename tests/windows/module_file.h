// Where the module's DLL lies: beside the test executables, as the build puts them.
#pragma once

#include <filesystem>

std::filesystem::path ModuleDllPath();

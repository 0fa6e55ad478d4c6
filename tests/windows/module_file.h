// Where the build's DLLs lie: beside the test executables.
#pragma once

#include <filesystem>

// `name` in the folder of this program.
std::filesystem::path BesideThisProgram(const wchar_t* name);
// Numora.dll.
std::filesystem::path ModuleDllPath();

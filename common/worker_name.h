#pragma once

#include <string>

// `prefix` followed by a fresh number from the host's thread manager.
std::string MakeWorkerName(const char* prefix);

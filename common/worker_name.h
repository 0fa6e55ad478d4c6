#pragma once

#include <string>

namespace numora::detail {

// `prefix` followed by a fresh number from the host's thread manager.
std::string MakeWorkerName(const char* prefix);

}  // namespace numora::detail

// Writes one line to the diagnostic sink (see gndd_store/diagnostics.h). Never throws.
#pragma once

#include <string>

namespace gndd_store {

void Diagnose(const std::string& line) noexcept;

}  // namespace gndd_store

// A batch file's lines as JSON, for the tests that read batches: apart from
// store_test_support.h, since the JSON library costs every file that includes it about two
// seconds of compiling.
#pragma once

#include <filesystem>
#include <vector>

#include "gndd_store/batch_file.h"

namespace store_test {

// A batch file's first line, then its rows in format 1's form whatever its format
// (gndd_store/batch_file.h); fails the test when it is no batch file, or a line is not as
// nlohmann::json writes it.
std::vector<nlohmann::json> BatchLines(const std::filesystem::path& file);

}  // namespace store_test

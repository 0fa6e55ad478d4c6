/*
 * Reads a file once, in 64 KiB pieces, to record its state, size and hash; the status is set ahead
 * of each group of checks, so an early return leaves the fitting one.
 */
#include "data_file.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "../../common/sha256.h"
#include "../../common/unicode.h"
#include "../../common/utf8_path.h"

namespace gndd_store {

void InspectDataFile(DataFileRow& row) {
  row.status = "missing";
  if (!row.path) return;
  const std::optional<std::string> native = Utf16ToUtf8(*row.path);
  if (!native || native->empty()) return;

  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(PathFromUtf8(*native), error);
  if (error || !std::filesystem::exists(status)) return;
  row.status = "unreadable";
  if (!std::filesystem::is_regular_file(status)) return;

  std::ifstream file(PathFromUtf8(*native), std::ios::binary);
  if (!file) return;
  Sha256 hash;
  std::array<char, 64 * 1024> buffer{};
  std::int64_t size = 0;
  // The last read comes up short and ends the loop, but its bytes still count: 100 KiB arrives as
  // 65536, then 36864.
  while (file) {
    file.read(buffer.data(), buffer.size());
    const std::streamsize got = file.gcount();
    hash.Update(buffer.data(), static_cast<std::size_t>(got));
    size += got;
  }
  // Reaching the end sets the fail bit as well, so only bad() tells a read error apart.
  if (file.bad()) return;
  row.status = "present";
  row.size = size;
  row.sha256 = ToHex(hash.Finish());
}

}  // namespace gndd_store

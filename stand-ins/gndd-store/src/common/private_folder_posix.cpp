/*
 * Makes a temporary folder with mkdtemp() and hands its path to an object whose destructor deletes
 * the folder and its contents.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "private_folder.h"
#include "utf8_path.h"

namespace gndd_store {

std::unique_ptr<PrivateFolder> PrivateFolder::Create(std::string& error) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) {
    error = "no temporary folder: " + ec.message();
    return nullptr;
  }
  // mkdtemp() makes it 0700 in one step, under a name nobody else has.
  std::string name = (base / "gndd-read-XXXXXX").native();
  // Overwrites the six X's inside name, which afterwards holds the real path given to the object.
  if (::mkdtemp(name.data()) == nullptr) {
    error = "cannot make a private folder in " + Utf8Of(base) + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<PrivateFolder>(new PrivateFolder(name));
}

PrivateFolder::~PrivateFolder() {
  std::error_code ignored;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace gndd_store

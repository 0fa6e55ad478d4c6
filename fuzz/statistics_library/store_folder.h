// The harness's temporary folder: two data directories and the fixtures the calls name, and
// nothing else. Made once per process, in $TMPDIR, else in /dev/shm when it has room (the
// posts flush their files; in memory that costs nothing), else in /tmp; removed with
// everything in it when the process exits normally. A process that ends in a finding leaves
// it for a look (its path is printed at the start), until the next process of the harness
// starts and removes it.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace store_fuzz {

class StoreFolder {
 public:
  static constexpr int kStores = 2;

  StoreFolder();
  ~StoreFolder();
  StoreFolder(const StoreFolder&) = delete;
  StoreFolder& operator=(const StoreFolder&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // Store 0 and store 1: root/a and root/b.
  std::filesystem::path DataDir(int store) const;
  // A file with known content, an empty file and a folder, for SendData.
  std::filesystem::path DataFile() const { return root_ / "data.bin"; }
  std::filesystem::path EmptyFile() const { return root_ / "empty.bin"; }
  std::filesystem::path Folder() const { return root_ / "folder"; }
  const std::string& dataFileContent() const { return dataFileContent_; }
  // An empty folder: names made below it are missing, whatever they are.
  std::filesystem::path Absent() const { return root_ / "absent"; }
  // A link to store 0's directory (Init refuses it), and a link to the root, through which
  // store 0 has a second spelling (Init resolves the folders above a data directory).
  std::filesystem::path LinkToStore0() const { return root_ / "link-to-a"; }
  std::filesystem::path LinkToRoot() const { return root_ / "link-to-root"; }

  // Fails unless the root and absent/ hold just what the constructor made, the fixtures are
  // unchanged and nothing but the store's files is in the data directories.
  void CheckUntouched() const;
  // Removes every file from both outboxes (whatever takes the batches may do so).
  void EmptyOutboxes() const;
  // The names in store `store`'s outbox; fails unless each is a plain file for its owner
  // alone.
  std::set<std::string> OutboxFiles(int store) const;

 private:
  std::filesystem::path root_;
  std::string dataFileContent_;
};

}  // namespace store_fuzz

// The 32-bit address space under a pile of workers: a child host holds the store's commits
// while it fires more events than threads would fit (pile_up_child.cpp). With the framework's
// limit on worker threads it still has room for its own memory, every event is stored and it
// exits cleanly; with a thread for every worker, the pile took the address space.
#include <gtest/gtest.h>

#include <string>

#include "gndd_store/store_reader.h"
#include "host_framework/workers.h"
#include "numora_testing/child_process.h"
#include "numora_testing/temp_dir.h"
#include "pile_up.h"

namespace {

TEST(AddressSpace, PiledUpWorkersLeaveTheHostItsMemoryAndEveryEventIsStored) {
  numora_testing::TempDir dir;
  const numora_testing::ChildResult child =
      numora_testing::RunChild(PILE_UP_CHILD_PATH, {dir.path().string()});
  ASSERT_TRUE(child.started) << child.error;
  EXPECT_EQ(child.exitCode, 0) << child.output;
  const std::string piledUp = "piled up: yes, " +
                              std::to_string(host_framework::kDefaultWorkerThreadLimit) +
                              " workers on threads of their own, 1 on the host thread";
  EXPECT_NE(child.output.find(piledUp), std::string::npos) << child.output;
  EXPECT_NE(child.output.find("host memory: 768 of 768 MiB"), std::string::npos) << child.output;
  EXPECT_NE(child.output.find("workers: finished, 2500 started, 0 failed"), std::string::npos)
      << child.output;

  std::string error;
  auto reader = gndd_store::StoreReader::Open(dir.path(), error);
  ASSERT_NE(reader, nullptr) << error;
  std::int64_t stored = 0;
  for (const auto& session : reader->Sessions()) stored += reader->EventCountOfSession(session.id);
  EXPECT_EQ(stored, static_cast<std::int64_t>(pile_up::kEvents));
}

}  // namespace

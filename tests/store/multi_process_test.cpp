// Several processes on one store: opening a store nobody has made yet at the same moment,
// and a post killed between its batch file and its commit while another process posts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gndd_store/layout.h"
#include "gndd_store/tuning.h"
#include "numora_testing/child_process.h"
#include "store_test_support.h"

namespace fs = std::filesystem;
using namespace store_test;
using numora_testing::ChildProcess;

namespace {

constexpr auto kChildTimeout = std::chrono::seconds(60);

#if defined(_WIN32)
// Every child under Wine costs a Wine process start (about a tenth of a second): fewer rounds
// there, the same race in each.
constexpr int kRounds = 5;
#else
constexpr int kRounds = 20;
#endif
constexpr int kProcesses = 4;
constexpr int kEventsEach = 5;

// "round 3", "p2": appended, as g++ 12 at -O3 takes "p" + std::string&& for an overlapping
// copy (-Wrestrict, a false positive that fails the release build).
std::string Numbered(const char* prefix, int n) {
  std::string text = prefix;
  text.append(std::to_string(n));
  return text;
}

TEST(MultiProcess, ProcessesOpeningANewStoreAtOnceAreNeverRefusedAndKeepEveryRow) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(Numbered("round ", round));
    TempDir dir, gates;
    const fs::path gate = gates.path() / "open";
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int p = 0; p < kProcesses; ++p) {
      children.push_back(std::make_unique<ChildProcess>(
          STORE_CHILD_PATH,
          std::vector<std::string>{"first-open", dir.path().string(), gate.string(),
                                   std::to_string(kEventsEach), Numbered("p", p)},
          /*withErrors=*/true));
      ASSERT_TRUE(children.back()->started()) << children.back()->error();
    }
    // All of them are waiting at the gate before it opens.
    for (auto& child : children) ASSERT_EQ(child->ReadLine(kChildTimeout), "ready");
    std::ofstream(gate) << "";
    std::set<std::string> acknowledged;
    for (auto& child : children) {
      const std::string output = child->ReadAll(kChildTimeout);
      EXPECT_EQ(output.rfind("opened\n", 0), 0u) << output;
      for (std::size_t at = 0; (at = output.find("event ", at)) != std::string::npos;) {
        const std::size_t end = output.find('\n', at);
        acknowledged.insert(output.substr(at + 6, end - at - 6));
        at = end;
      }
      EXPECT_EQ(output.find("failed "), std::string::npos) << output;
      const auto exit = child->Wait();
      EXPECT_TRUE(exit.exited && exit.code == 0) << "exit code " << exit.code << ": " << output;
    }
    EXPECT_EQ(acknowledged.size(), static_cast<std::size_t>(kProcesses * kEventsEach));

    auto reader = ReadStore(dir.path());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->IntegrityCheck(), "ok");
    EXPECT_EQ(reader->Sessions().size(), static_cast<std::size_t>(kProcesses));
    std::set<std::string> stored;
    for (const auto& event : reader->Events()) stored.insert(event.eventId.value_or(""));
    for (const std::string& id : acknowledged) EXPECT_TRUE(stored.count(id)) << "lost " << id;
    // One store, made once: nothing of another attempt is left beside it.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.rfind(gndd_store::kDatabaseFileName, 0) == 0 || name == "gndd-outbox", true)
          << name;
    }
  }
}

// Writer A is killed once its batch file is in the outbox and before its commit; writer B,
// which has the store open all along, posts next. B's batch must get an id of its own, and
// the next open records A's batch as it was meant to be.
TEST(MultiProcess, APostKilledBetweenItsFileAndItsCommitKeepsItsBatchIdFromAnotherWriter) {
  TempDir dir, gates;
  ChildProcess writerB(STORE_CHILD_PATH,
                       {"staged-post", dir.path().string(), gates.path().string()});
  ASSERT_TRUE(writerB.started()) << writerB.error();
  ASSERT_EQ(writerB.ReadLine(kChildTimeout), "opened");

  std::string fileOfA;
  {
    ChildProcess writerA(STORE_CHILD_TESTING_PATH, {"hold-post", dir.path().string()});
    ASSERT_TRUE(writerA.started()) << writerA.error();
    const auto line = writerA.ReadLine(kChildTimeout);
    ASSERT_TRUE(line && line->rfind("renamed ", 0) == 0) << line.value_or("(nothing)");
    fileOfA = line->substr(8);
    writerA.Kill();
    EXPECT_TRUE(writerA.Wait().killed);
  }
  const fs::path outbox = gndd_store::OutboxPath(dir.path());
  ASSERT_TRUE(fs::exists(outbox / fileOfA));
  const std::string contentOfA = ReadBytes(outbox / fileOfA);

  std::ofstream(gates.path() / "rows") << "";
  ASSERT_EQ(writerB.ReadLine(kChildTimeout), "rows");
  std::ofstream(gates.path() / "post") << "";
  ASSERT_EQ(writerB.ReadLine(kChildTimeout), "post");
  const auto exitOfB = writerB.Wait();
  ASSERT_TRUE(exitOfB.exited && exitOfB.code == 0);

  // No two complete batch files carry one id.
  std::map<std::string, std::string> byId;  // the id part of each name -> the name
  for (const fs::path& file : BatchFiles(dir.path())) {
    const std::string name = file.filename().string();
    const std::string id = name.substr(0, name.find('-', 6));
    EXPECT_TRUE(byId.emplace(id, name).second) << name << " and " << byId[id] << " share an id";
  }
  EXPECT_EQ(byId.size(), 2u);

  // The next open takes up A's batch: its rows are unchanged, so it is posted as it was.
  DiagnosticCapture diagnostics;
  ASSERT_NE(OpenSession(dir.path()), 0u);
  EXPECT_NE(
      diagnostics.Joined().find("recorded " + fileOfA +
                                " as posted: its commit was lost, and its rows are unchanged"),
      std::string::npos)
      << diagnostics.Joined();
  EXPECT_EQ(Digest(ReadBytes(outbox / fileOfA)), Digest(contentOfA));
  auto reader = ReadStore(dir.path());
  ASSERT_NE(reader, nullptr);
  std::set<std::string> named;
  for (const auto& batch : reader->Batches()) named.insert(batch.fileName);
  std::set<std::string> onDisk;
  for (const fs::path& file : BatchFiles(dir.path())) onDisk.insert(file.filename().string());
  EXPECT_EQ(named, onDisk);
  for (const auto& event : reader->Events()) {
    EXPECT_TRUE(event.batchId.has_value()) << event.eventId.value_or("") << " left unposted";
  }
}

// Waiting for another process's lock has a bound, and then a clear error: here the other
// process holds the write lock until it is killed (its post stopped inside its transaction).
TEST(MultiProcess, ALockHeldPastTheWaitFailsTheOpenWithAClearError) {
  TempDir dir;
  ChildProcess holder(STORE_CHILD_TESTING_PATH, {"hold-post", dir.path().string()});
  ASSERT_TRUE(holder.started()) << holder.error();
  const auto line = holder.ReadLine(kChildTimeout);
  ASSERT_TRUE(line && line->rfind("renamed ", 0) == 0) << line.value_or("(nothing)");

  gndd_store::SetBusyTimeoutForTesting(std::chrono::milliseconds(200));
  DiagnosticCapture diagnostics;
  EXPECT_EQ(OpenSession(dir.path()), 0u);
  gndd_store::SetBusyTimeoutForTesting(std::chrono::seconds(10));
  EXPECT_NE(diagnostics.Joined().find("another process kept the database locked for 200 ms"),
            std::string::npos)
      << diagnostics.Joined();
  holder.Kill();
  holder.Wait();
}

}  // namespace

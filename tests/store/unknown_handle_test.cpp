// Calls whose handle names no session: handle 0 (the module before Start) and values this
// process never issued (the host's pass-through may hand over anything).
#include <gtest/gtest.h>

#include "gndd_store/diagnostics.h"
#include "gndd_store/tuning.h"
#include "store_test_support.h"

using namespace store_test;

namespace {

TEST(UnknownHandle, BeforeAnyStoreIsOpenNothingIsRecordedAndTheLibrarySaysSo) {
  // Transactions counted already mean that an earlier test in this process opened a store, and the
  // calls below would then be recorded.
  if (gndd_store::GetWriterStats().transactions != 0) {
    GTEST_SKIP() << "needs a process that has opened no store: run it through ctest";
  }
  DiagnosticCapture diagnostics;
  RecordFixture record("356938035643809");
  const WideString path = WIDE_TEXT("/nowhere/ubdg.log");
  EXPECT_EQ(gndd::EventCount(0, "e", nullptr, record.get(), 0, nullptr, 0, nullptr, 1),
            gndd_store::kNotRecorded);
  EXPECT_EQ(gndd::SendDevInfo(0, nullptr), gndd_store::kNotRecorded);
  EXPECT_EQ(gndd::SendInit(0, 1), gndd_store::kNotRecorded);
  EXPECT_EQ(gndd::SendData(77, path.c_str()), gndd_store::kNotRecorded);
  const auto lines = diagnostics.Lines();
  // One line for each of the four calls, in call order: index 0 is EventCount and index 3 is
  // SendData.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("EventCount: handle 0 names no session"), std::string::npos);
  EXPECT_NE(lines[3].find("SendData: handle 77"), std::string::npos);
}

TEST(UnknownHandle, OnceAStoreIsOpenCallsAreKeptThereWithoutASession) {
  TempDir dir;
  const StatisticHandle handle = OpenSession(dir.path());
  ASSERT_NE(handle, 0u);
  // Only one session is open, so an offset from its handle gives a value that names none.
  const StatisticHandle unknown = handle + 1000;
  RecordFixture record("356938035643809");
  const WideString path = ToHostText(dir.path() / "ubdg.log");

  // Handle 0 is spelled with its type because the braced list needs both elements to have the same
  // one.
  for (const StatisticHandle h : {StatisticHandle{0}, unknown}) {
    // Even the event id is null here: the call is still recorded.
    EXPECT_EQ(gndd::EventCount(h, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 1),
              gndd_store::kRecorded);
    EXPECT_EQ(gndd::SendDevInfo(h, record.get()), gndd_store::kRecorded);
    EXPECT_EQ(gndd::SendData(h, path.c_str()), gndd_store::kRecorded);
  }
  auto reader = ReadStore(dir.path());
  const auto events = reader->Events();
  const auto reports = reader->DeviceReports();
  const auto files = reader->DataFiles();
  // Two handles with one call of each kind give two rows in each table.
  ASSERT_EQ(events.size(), 2u);
  ASSERT_EQ(reports.size(), 2u);
  ASSERT_EQ(files.size(), 2u);
  // Rows come back in the order of the calls, so index 0 belongs to handle 0 and index 1 to the
  // unknown one.
  const StatisticHandle expected[] = {0, unknown};
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(events[i].sessionId.has_value());
    EXPECT_FALSE(reports[i].sessionId.has_value());
    EXPECT_FALSE(files[i].sessionId.has_value());
    EXPECT_EQ(events[i].handle, expected[i]);
    EXPECT_EQ(reports[i].handle, expected[i]);
    EXPECT_EQ(files[i].handle, expected[i]);
  }
  // Two handles times three calls.
  EXPECT_EQ(reader->Counts().withoutSession, 6);
}

TEST(UnknownHandle, ForcedUploadIsRecordedButPostsNothingOfAnySession) {
  TempDir dir;
  const StatisticHandle handle = OpenSession(dir.path());
  ASSERT_NE(handle, 0u);
  // This row belongs to a real session and is still unposted during the two uploads below, so a
  // batch appearing there would mean that they had taken it.
  ASSERT_EQ(
      gndd::EventCount(handle, "belongs-to-session", nullptr, nullptr, 0, nullptr, 0, nullptr, 1),
      gndd_store::kRecorded);
  ASSERT_EQ(gndd::EventCount(0, "no-session", nullptr, nullptr, 0, nullptr, 0, nullptr, 1),
            gndd_store::kRecorded);

  // The values 5 and 6 differ so that the two upload rows can be told apart below.
  EXPECT_EQ(gndd::SendInit(0, 5), gndd_store::kRecorded);
  EXPECT_EQ(gndd::SendInit(handle + 1, 6), gndd_store::kRecorded);

  auto reader = ReadStore(dir.path());
  const auto uploads = reader->Uploads();
  ASSERT_EQ(uploads.size(), 2u);
  for (const auto& upload : uploads) {
    // The upload is kept as a row with its outcome, but it has no batch, neither in the database
    // nor as a file in the outbox.
    EXPECT_EQ(upload.outcome, "no_session");
    EXPECT_FALSE(upload.batchId.has_value());
  }
  EXPECT_EQ(uploads[0].value, 5);
  EXPECT_EQ(uploads[1].handle, handle + 1);
  EXPECT_TRUE(reader->Batches().empty());
  EXPECT_TRUE(BatchFiles(dir.path()).empty());

  // The session's own forced upload posts its row, and never the session-less one.
  EXPECT_EQ(gndd::SendInit(handle, 1), gndd_store::kRecorded);
  // The reader opened before this last upload is asked again and must show the batch id set since
  // then. Index 0 is the session's event, index 1 the one sent with handle 0.
  const auto events = reader->Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].batchId.has_value());
  EXPECT_FALSE(events[1].batchId.has_value());
}

}  // namespace

// Every call comes back from the store as it was made: texts byte for byte, null apart
// from empty, all 13 record slots, the constants, and what SendData found of its file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "gndd_store/diagnostics.h"
#include "store_test_support.h"

namespace fs = std::filesystem;
using namespace store_test;

namespace {

// Makes calls on a session opened for each test, then reads the store back with ReadStore and
// compares the stored fields with what was passed. SetUp opens the session in the fixture's own
// temporary folder, so every test starts from an empty store and can check exact row counts. Rows
// are matched to calls by position: the order of the calls is the order of the expectations, and a
// call added in the middle shifts the indexes after it.
class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = OpenSession(dir_.path());
    // A fatal failure in SetUp keeps the test body from running, so the tests use handle_ without
    // checking it again.
    ASSERT_NE(handle_, 0u);
  }

  TempDir dir_;
  // Zero stands for no session; OpenSession returns it when the store is refused.
  StatisticHandle handle_ = 0;
};

// Four texts of an event, each absent, empty, plain, non-ASCII or not UTF-8 at all.
struct EventTexts {
  // Labels failures only and is not passed to the library.
  const char* name;
  const char* eventId;
  const char* data;
  const char* eventCode;
  const char* extra;
};

// The NotUtf8 texts break the encoding in different ways: a byte that UTF-8 does not use,
// continuation bytes with no lead, an overlong form and an encoded surrogate. The last case holds
// characters that mean something to SQL, JSON or printf and must come back as plain text.
const EventTexts kEventTexts[] = {
    {"AllAbsent", nullptr, nullptr, nullptr, nullptr},
    {"AllEmpty", "", "", "", ""},
    {"Mixed", "1001", nullptr, "", "extra"},
    {"NonAscii", "\xe7\x99\xbb\xe5\xbd\x95", "caf\xc3\xa9", "\xf0\x9f\x93\xb1", "\xc3\x9f"},
    {"NotUtf8", "\xff", "\x80\x80", "\xc0\xaf", "ok\xed\xa0\x80"},
    {"QuotesAndSql", "'); DROP TABLE events; --", "\"quoted\"", "a\tb\nc", "%s%n"},
};

TEST_F(RoundTrip, EventTextsComeBackExactlyNullApartFromEmpty) {
  for (const EventTexts& t : kEventTexts) {
    EXPECT_EQ(gndd::EventCount(handle_, t.eventId, t.data, nullptr, 0, t.eventCode, 0, t.extra, 1),
              gndd_store::kRecorded)
        << t.name;
  }
  const auto events = ReadStore(dir_.path())->Events();
  ASSERT_EQ(events.size(), std::size(kEventTexts));
  // Null becomes nullopt, while "" becomes a text that is present but empty, so a store that
  // merged the two would fail the comparison. The test for null must come first, as a string
  // cannot be built from a null pointer.
  const auto expected = [](const char* text) {
    return text != nullptr ? gndd_store::Text(text) : std::nullopt;
  };
  // Row i belongs to case i. The size check above keeps both indexes in range.
  for (std::size_t i = 0; i < events.size(); ++i) {
    const EventTexts& t = kEventTexts[i];
    SCOPED_TRACE(t.name);
    EXPECT_EQ(events[i].eventId, expected(t.eventId));
    EXPECT_EQ(events[i].data, expected(t.data));
    EXPECT_EQ(events[i].eventCode, expected(t.eventCode));
    EXPECT_EQ(events[i].extra, expected(t.extra));
    EXPECT_FALSE(events[i].record.has_value());
  }
}

TEST_F(RoundTrip, EventKeepsItsConstantsSessionAndEveryRecordSlot) {
  RecordFixture fixture("356938035643809");
  // A reference into the fixture, so the changes below reach the call through fixture.get(). One
  // null and one empty text share the record, to show that they stay apart within it.
  DevInfoRecord& r = fixture.record();
  r.platformCode = 7;
  r.reserved1 = 0xdeadbeef;  // not what the module sends, but kept as given
  // The top bit is set: the value is above the largest 32-bit int and would turn negative if it
  // were kept as one.
  r.deviceFlag = 0x80000001u;
  r.reserved2 = 12;
  r.spareText = nullptr;
  r.detail20 = "";
  // The -4 and the 9 come back as the event's own reserved1 and reserved2, which are separate from
  // the record's slots of the same names.
  ASSERT_EQ(gndd::EventCount(handle_, "e", "d", fixture.get(), -4, "c", 9, "x", 1),
            gndd_store::kRecorded);

  auto reader = ReadStore(dir_.path());
  const auto events = reader->Events();
  ASSERT_EQ(events.size(), 1u);
  const gndd_store::EventRow& e = events[0];
  EXPECT_EQ(e.sessionId, reader->Sessions().at(0).id);
  EXPECT_EQ(e.handle, handle_);
  EXPECT_EQ(e.reserved1, -4);
  EXPECT_EQ(e.reserved2, 9);
  EXPECT_EQ(e.count, 1);
  EXPECT_FALSE(e.batchId.has_value());
  ASSERT_TRUE(e.record.has_value());
  // Filled by position, in slot order: the "" in sixth place is detail20 and the nullopt in
  // eleventh is spareText. Slots not set above hold the fixture's defaults.
  const gndd_store::DeviceRecord expected{
      "356938035643809", 7,    0xdeadbeef,  "serial-1",   "Pixel 8",           "", "Google",
      "Google",          "14", 0x80000001u, std::nullopt, "aa:bb:cc:dd:ee:01", 12};
  EXPECT_EQ(*e.record, expected);
}

TEST_F(RoundTrip, DeviceReportKeepsTheRecordOrItsAbsence) {
  RecordFixture android("356938035643809");
  RecordFixture noIdentity("");
  noIdentity.record().imei = "";
  noIdentity.record().detail2 = "\xfe\xff";
  EXPECT_EQ(gndd::SendDevInfo(handle_, android.get()), gndd_store::kRecorded);
  EXPECT_EQ(gndd::SendDevInfo(handle_, noIdentity.get()), gndd_store::kRecorded);
  // A null record is still a call to keep: it adds a third row, without a record, where the second
  // row has a record with an empty imei.
  EXPECT_EQ(gndd::SendDevInfo(handle_, nullptr), gndd_store::kRecorded);

  const auto reports = ReadStore(dir_.path())->DeviceReports();
  ASSERT_EQ(reports.size(), 3u);
  ASSERT_TRUE(reports[0].record.has_value());
  EXPECT_EQ(reports[0].record->imei, "356938035643809");
  EXPECT_EQ(reports[0].record->spareText, "");  // empty, as device reports send it
  ASSERT_TRUE(reports[1].record.has_value());
  EXPECT_EQ(reports[1].record->imei, "");
  EXPECT_EQ(reports[1].record->detail2, "\xfe\xff");
  EXPECT_FALSE(reports[2].record.has_value());
  for (const auto& report : reports) EXPECT_EQ(report.handle, handle_);
}

// The record as a 32-bit host lays it out: 13 words of four bytes, texts as pointers, built
// word by word here rather than through the struct, and read by the store slot for slot.
TEST_F(RoundTrip, TheRecordIsReadAsThirteenFourByteWordsInA32BitProcess) {
  // Must come before the words are built, since a 64-bit pointer does not fit in one of them.
  if (sizeof(void*) != 4) GTEST_SKIP() << "the 52-byte record is a 32-bit process's";
  // Nearly every text slot gets a text of its own, so two swapped slots show up. "d5" and "d5b"
  // matter most, as the fixture's record has "Google" in both places.
  const char* texts[] = {"356938035643809", "d13", "d2", "d20", "d5", "d5b", "d4", "", "aa:bb"};
  const auto word = [](const char* text) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(text));
  };
  // The order here is the layout under test. The -7 goes in as its bit pattern 0xfffffff9 and must
  // be read back as signed.
  const std::uint32_t words[13] = {word(texts[0]),
                                   static_cast<std::uint32_t>(-7),
                                   11,
                                   word(texts[1]),
                                   word(texts[2]),
                                   word(texts[3]),
                                   word(texts[4]),
                                   word(texts[5]),
                                   word(texts[6]),
                                   0x80000002u,
                                   word(texts[7]),
                                   word(texts[8]),
                                   12};
  static_assert(sizeof words == 52);
  DevInfoRecord record{};
  // A 64-bit build compiles this line too, though it skips the test before reaching it. Its record
  // is larger than 52 bytes because of the wider pointers, and the smaller size keeps the copy
  // within both objects.
  std::memcpy(&record, words, std::min(sizeof record, sizeof words));
  ASSERT_EQ(gndd::SendDevInfo(handle_, &record), gndd_store::kRecorded);

  const auto reports = ReadStore(dir_.path())->DeviceReports();
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_TRUE(reports[0].record.has_value());
  const auto& stored = *reports[0].record;
  EXPECT_EQ(stored.imei, "356938035643809");
  EXPECT_EQ(stored.platformCode, -7);
  EXPECT_EQ(stored.reserved1, 11u);
  EXPECT_EQ(stored.detail13, "d13");
  EXPECT_EQ(stored.detail2, "d2");
  EXPECT_EQ(stored.detail20, "d20");
  EXPECT_EQ(stored.detail5, "d5");
  EXPECT_EQ(stored.detail5Again, "d5b");
  EXPECT_EQ(stored.detail4, "d4");
  EXPECT_EQ(stored.deviceFlag, 0x80000002u);
  EXPECT_EQ(stored.spareText, "");
  EXPECT_EQ(stored.macText, "aa:bb");
  EXPECT_EQ(stored.reserved2, 12u);
}

TEST_F(RoundTrip, ForcedUploadKeepsItsValue) {
  // The lowest int is written as a difference because 2147483648 does not fit an int, and the
  // braced list needs all its values to have one type.
  for (const int value : {0, 1, -2147483647 - 1, 2147483647}) {
    EXPECT_EQ(gndd::SendInit(handle_, value), gndd_store::kRecorded);
  }
  const auto uploads = ReadStore(dir_.path())->Uploads();
  ASSERT_EQ(uploads.size(), 4u);
  EXPECT_EQ(uploads[0].value, 0);
  EXPECT_EQ(uploads[1].value, 1);
  EXPECT_EQ(uploads[2].value, -2147483647 - 1);
  EXPECT_EQ(uploads[3].value, 2147483647);
  for (const auto& upload : uploads) EXPECT_EQ(upload.outcome, "empty");  // nothing to post
}

TEST_F(RoundTrip, DataFileHandoverRecordsSizeAndChecksumOrWhyNot) {
  const fs::path present = dir_.path() / "ubdg.log";
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // SendData reads it.
  std::ofstream(present, std::ios::binary) << "abc";
  const fs::path empty = dir_.path() / "empty.log";
  std::ofstream(empty, std::ios::binary).flush();
  // Larger than one read, so the checksum spans several.
  const fs::path large = dir_.path() / "large.log";
  std::ofstream(large, std::ios::binary) << std::string(1'000'000, 'a');
  const fs::path folder = dir_.path() / "a-folder";
  // A folder exists but cannot be read as a file, so it gives "unreadable" and not "missing".
  fs::create_directory(folder);

  // The last path holds a lone low surrogate, which is not valid Unicode text. The escape ends at
  // the dot, the first character that is not a hex digit.
  const WideString paths[] = {
      ToHostText(present), ToHostText(empty),
      ToHostText(large),   ToHostText(dir_.path() / "missing.log"),
      ToHostText(folder),  ToHostText(dir_.path()) + WIDE_TEXT("/\xDC00.log")};
  for (const WideString& path : paths) {
    EXPECT_EQ(gndd::SendData(handle_, path.c_str()), gndd_store::kRecorded);
  }
  EXPECT_EQ(gndd::SendData(handle_, nullptr), gndd_store::kRecorded);

  const auto files = ReadStore(dir_.path())->DataFiles();
  // Six paths and the null one: a handover that finds no file still leaves its row.
  ASSERT_EQ(files.size(), 7u);
  // SHA-256 of "abc", of nothing and of a million 'a' (FIPS 180-2 examples).
  EXPECT_EQ(files[0].status, "present");
  EXPECT_EQ(files[0].size, 3);
  EXPECT_EQ(files[0].sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(files[1].status, "present");
  EXPECT_EQ(files[1].size, 0);
  EXPECT_EQ(files[1].sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(files[2].status, "present");
  EXPECT_EQ(files[2].size, 1'000'000);
  EXPECT_EQ(files[2].sha256, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(files[3].status, "missing");
  EXPECT_EQ(files[4].status, "unreadable");
  EXPECT_EQ(files[5].status, "missing");
  EXPECT_EQ(files[6].status, "missing");
  // Without readable content, size and checksum are absent. That keeps these rows apart from the
  // empty file at index 1, which has size 0 and a checksum.
  for (std::size_t i = 3; i < files.size(); ++i) {
    EXPECT_FALSE(files[i].size.has_value()) << i;
    EXPECT_FALSE(files[i].sha256.has_value()) << i;
  }
  for (std::size_t i = 0; i < std::size(paths); ++i)
    EXPECT_EQ(files[i].path, StoredForm(paths[i])) << i;
  // The null path is the seventh row, past the end of paths, so the loop does not reach it. It
  // must be stored as absent, not as an empty text.
  EXPECT_FALSE(files[6].path.has_value());
}

}  // namespace

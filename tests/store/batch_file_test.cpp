// Batch files as readers meet them: the store's own format read back into every row's
// values, a file of the format before it, and files that are no batch at all.
#include "gndd_store/batch_file.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "gndd_store/diagnostics.h"
#include "store_test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace store_test;

namespace {

// Posts rows through the library, reads the batch file back and compares it with the store, then
// feeds ParseBatchFile texts written by hand, both readable and damaged. Format 2 writes a device
// record on its own line and lets rows refer to it by number, while the parsed rows carry the
// record whole, so the tests check both the parsed values and the raw lines. A damaged file must
// be refused with a reason that tells its fault.
TEST(BatchFile, RowsComeBackWholeAndARecordTheBatchHoldsIsWrittenOnce) {
  TempDir dir;
  const StatisticHandle handle = OpenSession(dir.path());
  ASSERT_NE(handle, 0u);
  RecordFixture phone("356938035643809"), other("490154203237518", "Tab \"S9\"");
  ASSERT_EQ(gndd::SendDevInfo(handle, phone.get()), gndd_store::kRecorded);
  for (int i = 0; i < 3; ++i) {
    const std::string id = std::string("e").append(std::to_string(i));
    ASSERT_EQ(gndd::EventCount(handle, id.c_str(), nullptr, phone.get(), 0, "c", 0, "x", 1), 0);
  }
  // The byte ff is not valid UTF-8 and so cannot stand in a JSON string; it is expected back as an
  // object holding its hex digits.
  ASSERT_EQ(gndd::EventCount(handle, "o", "\xff", other.get(), 0, nullptr, 0, nullptr, 1), 0);
  ASSERT_EQ(gndd::EventCount(handle, "none", nullptr, nullptr, 0, nullptr, 0, nullptr, 1), 0);
  // Uses the first phone again after another record and a row with none, so reuse has to work for
  // any earlier record, not just the one before.
  ASSERT_EQ(gndd::EventCount(handle, "again", nullptr, phone.get(), 0, "", 0, "", 1), 0);
  ASSERT_EQ(gndd::SendInit(handle, 1), gndd_store::kRecorded);

  const auto files = BatchFiles(dir.path());
  ASSERT_EQ(files.size(), 1u);
  gndd_store::BatchFile batch;
  std::string reason;
  ASSERT_TRUE(gndd_store::ReadBatchFile(files[0], batch, reason)) << reason;
  EXPECT_EQ(batch.format, gndd_store::kBatchFormat);
  EXPECT_EQ(batch.header["format"], 2);
  // One device report and six events. Record lines are not counted as rows.
  EXPECT_EQ(batch.header["row_count"], 7);
  ASSERT_EQ(batch.rows.size(), 7u);
  ASSERT_EQ(batch.rowStarts.size(), 7u);
  // Zero although the header and the first record's line come before this row in the file, so a
  // row start is not a plain file offset.
  EXPECT_EQ(batch.rowStarts[0], 0u);

  // Every row as the store holds it, its record whole.
  auto reader = ReadStore(dir.path());
  const auto events = reader->Events();
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(batch.rows[0]["kind"], "device_report");
  EXPECT_EQ(batch.rows[0]["record"]["imei"], "356938035643809");
  EXPECT_EQ(batch.rows[0]["record"].size(), 13u);
  // The device report takes row 0, so event i sits in row i + 1: e0 to e2 in rows 1 to 3, "o" in
  // 4, "none" in 5 and "again" in 6.
  for (std::size_t i = 0; i < events.size(); ++i) {
    const json& row = batch.rows[i + 1];
    EXPECT_EQ(row["kind"], "event");
    EXPECT_EQ(row["id"], events[i].id);
  }
  EXPECT_EQ(batch.rows[2]["record"], batch.rows[0]["record"]);
  EXPECT_EQ(batch.rows[4]["record"]["detail2"], "Tab \"S9\"");
  EXPECT_EQ(batch.rows[4]["data"], json({{"hex", "ff"}}));
  EXPECT_TRUE(batch.rows[5]["record"].is_null());
  EXPECT_EQ(batch.rows[6]["record"], batch.rows[0]["record"]);

  // Two records, each on a line of its own once; the rows name them.
  const auto lines = ReadLines(files[0]);
  std::size_t recordLines = 0;
  for (const std::string& line : lines) {
    if (line.rfind("[\"device_record\",", 0) == 0) ++recordLines;
  }
  EXPECT_EQ(recordLines, 2u);
  EXPECT_EQ(lines.size(), 1u + 7u + 2u);
}

// As a store before the compact format wrote it: objects by name, every record whole.
constexpr char kFormat1[] =
    R"({"batch_id":4,"created_at_ms":17,"kind":"batch","row_count":2,"session":{"handle":9,"id":1}})"
    "\n"
    R"({"batch_id":null,"data":null,"event_code":"c","event_id":"a","id":1,"kind":"event","record":{"imei":"1"}})"
    "\n"
    R"({"batch_id":null,"handle":9,"id":1,"kind":"device_report","record":null})"
    "\n";

// The header has no "format" member, which is what makes the reader take the file as format 1.
TEST(BatchFile, AFileOfTheFormatBeforeIsReadAsItStands) {
  gndd_store::BatchFile batch;
  std::string reason;
  ASSERT_TRUE(gndd_store::ParseBatchFile(kFormat1, batch, reason)) << reason;
  EXPECT_EQ(batch.format, 1);
  ASSERT_EQ(batch.rows.size(), 2u);
  EXPECT_EQ(batch.rows[0]["record"]["imei"], "1");
  EXPECT_EQ(batch.rows[1]["kind"], "device_report");
  // Both searches find the line end just before a row, so their difference is the distance from
  // the first row's start to the second's: 105 characters of row and its line end, 106.
  EXPECT_EQ(batch.rowStarts[1], std::string(kFormat1).find("\n{\"batch_id\":null,\"handle\"") -
                                    std::string(kFormat1).find('\n'));
}

// One broken file. The name becomes part of the test's name, so it must be unique and hold only
// letters and digits.
struct Damaged {
  const char* name;
  std::string content;
  const char* reason;  // a part of the reason given
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Damaged.
// Without it a failure would print the object's raw bytes.
void PrintTo(const Damaged& value, std::ostream* out) { *out << value.name; }

class DamagedBatchFile : public ::testing::TestWithParam<Damaged> {};

TEST_P(DamagedBatchFile, IsRefusedWithItsReason) {
  gndd_store::BatchFile batch;
  std::string reason;
  EXPECT_FALSE(gndd_store::ParseBatchFile(GetParam().content, batch, reason));
  EXPECT_NE(reason.find(GetParam().reason), std::string::npos) << reason;
}

// The columns name the values that follow a line's kind: an event is ["event", event_id, record],
// where record is null or the ref of a device_record line. With row_count 1, a single such event
// makes a complete file.
const std::string kHeader2 =
    R"({"batch_id":1,"columns":{"device_record":["ref","imei"],"event":["event_id","record"]},)"
    R"("created_at_ms":1,"format":2,"kind":"batch","row_count":1,"session":{"id":1}})"
    "\n";

INSTANTIATE_TEST_SUITE_P(
    Store, DamagedBatchFile,
    ::testing::Values(Damaged{"Empty", "", "line end"},
                      Damaged{"CutShort", kHeader2 + R"(["event","a",null])", "line end"},
                      Damaged{"NoHeader", "[1]\n", "first line"},
                      Damaged{"LaterFormat",
                              R"({"format":3,"kind":"batch"})"
                              "\n",
                              "format 3"},
                      Damaged{"FormatNotANumber",
                              R"({"format":"2","kind":"batch"})"
                              "\n",
                              "format"},
                      Damaged{"NotJson", kHeader2 + "[\"event\",\n", "line 2 is not JSON"},
                      Damaged{"UnknownKind",
                              kHeader2 + R"(["table","a",null])"
                                         "\n",
                              "no known kind"},
                      Damaged{"OtherColumns",
                              kHeader2 + R"(["event","a"])"
                                         "\n",
                              "other columns"},
                      Damaged{"ObjectInFormat2",
                              kHeader2 + R"({"kind":"event"})"
                                         "\n",
                              "not a row"},
                      Damaged{"RecordNoLineHolds",
                              kHeader2 + R"(["event","a",7])"
                                         "\n",
                              "no line holds"},
                      Damaged{"RecordAfterItsRow",
                              kHeader2 + R"(["event","a",1])"
                                         "\n"
                                         R"(["device_record",1,"x"])"
                                         "\n",
                              "no line holds"},
                      Damaged{"RecordWithoutNumber",
                              kHeader2 + R"(["device_record","1","x"])"
                                         "\n"
                                         R"(["event","a",null])"
                                         "\n",
                              "without its number"},
                      Damaged{"RecordAsText",
                              kHeader2 + R"(["event","a","1"])"
                                         "\n",
                              "no line holds"},
                      Damaged{"MoreRowsThanSaid",
                              kHeader2 + R"(["event","a",null])"
                                         "\n"
                                         R"(["event","b",null])"
                                         "\n",
                              "holds 2 rows"},
                      Damaged{"ColumnsNotNames",
                              R"({"columns":{"event":[1]},"format":2,"kind":"batch","row_count":1})"
                              "\n"
                              R"(["event","a"])"
                              "\n",
                              "not names"},
                      Damaged{"Format1RowWithoutKind",
                              R"({"kind":"batch","row_count":1})"
                              "\n"
                              R"({"id":1})"
                              "\n",
                              "format 1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

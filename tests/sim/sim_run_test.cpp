// numora-sim as a user runs it: a child process playing a scenario against the real module,
// host framework and statistics library, judged by its exit code, its JSON and text
// reports, and what it leaves on disk.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#if !defined(_WIN32)
#include <sqlite3.h>
#endif
#include <set>
#include <thread>
#include <utility>

#include "numora_testing/temp_dir.h"
#include "scenario/scenario_loader.h"
#include "sim_process.h"

namespace fs = std::filesystem;
using nlohmann::json;
using sim_test::kCouldNotStart;
using sim_test::RunSim;
using sim_test::SimOptions;
using sim_test::SimProcess;
using sim_test::SimResult;

using numora_testing::TempDir;

namespace {

// Runs the simulator to its end and parses its stdout. The checks here are EXPECT, since gtest's
// ASSERT macros need a function that returns void. With exceptions off, output that is not JSON
// comes back as a discarded value instead of throwing, which is why some callers test
// is_discarded() before they read a field.
json RunJson(std::vector<std::string> args) {
  const SimResult run = RunSim(args);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return json::parse(run.out, nullptr, /*allow_exceptions=*/false);
}

// The event groups of one event ID, as {identity or "(no phone)": count}.
std::map<std::string, std::int64_t> EventsOf(const json& store, const std::string& eventId) {
  // Counts are summed per identity, so several groups of the same event on one phone come out as
  // one entry. A call that carried a record with an empty identity lands under "", while a call
  // with no record at all lands under "(no phone)"; the tests rely on these two staying apart.
  std::map<std::string, std::int64_t> counts;
  for (const auto& e : store["events"]) {
    if (e["event_id"] != eventId) continue;
    counts[e["has_record"].get<bool>() ? e["imei"].get<std::string>() : "(no phone)"] +=
        e["count"].get<std::int64_t>();
  }
  return counts;
}

// EXAMPLES_DIR comes from the build as a string literal, and the result is a full path that can be
// passed as the SCENARIO argument.
std::string Example(const std::string& name) { return std::string(EXAMPLES_DIR) + "/" + name; }

// The folder is named here but not created, because the simulator refuses a run folder that exists
// already. A test that plays into the same folder twice, or that fills it beforehand, has to pass
// --add-to-run-dir.
std::string RunDir(const TempDir& dir) { return (dir.path() / "run").string(); }

// Every path below `dir`, to see what a run left behind.
std::set<std::string> Tree(const fs::path& dir) {
  // Paths are kept relative to the folder, so two calls before and after a run can be compared as
  // whole sets. Names alone are recorded: a file that was rewritten in place looks unchanged here,
  // and tests that care about that compare the write time or use StoreFiles instead.
  std::set<std::string> paths;
  // The error_code overloads keep a missing or unreadable folder from throwing: the walk ends
  // there and the set holds what was found up to then, which is nothing for a folder that does not
  // exist.
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    paths.insert(fs::relative(it->path(), dir).string());
  }
  return paths;
}

// The store's entries in a data folder (its database, log, index and outbox, and what was
// set aside) with what each holds: its size and a hash of its bytes, "(folder)" for folders.
// The module's own folder beside them ("Logs") is left out.
std::map<std::string, std::string> StoreFiles(const fs::path& data) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::recursive_directory_iterator(data)) {
    const std::string name = fs::relative(entry.path(), data).string();
    // The test is "starts with", on the path relative to the data folder. Files inside a matching
    // folder keep that folder's name in front, so a batch under "gndd-outbox" is compared too,
    // while anything under a top entry without the prefix is skipped.
    if (name.rfind("gndd-", 0) != 0) continue;
    if (!entry.is_regular_file()) {
      contents[name] = "(folder)";
      continue;
    }
    // Binary mode keeps the bytes as they are on disk, without newline translation on Windows, so
    // size and hash describe the real file.
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The hash serves for comparing two snapshots taken within one test process. std::hash
    // promises equal results just within a single execution, so these strings must not be stored
    // or written into an expectation.
    contents[name] = std::to_string(bytes.size()) + " bytes, hash " +
                     std::to_string(std::hash<std::string>{}(bytes));
  }
  return contents;
}

// Runs `sql` on the database at `file` in a connection of the test's own and closes it
// without the checkpoint: what `sql` committed is in the "-wal" alone, and "-shm" stays,
// as a writer that ended without closing leaves them. With `checkpoint`, closes it as
// usual: the file holds everything, and the log and index are gone.
void CommitIntoTheLog(const fs::path& file, const char* sql, bool checkpoint = false) {
  // sqlite3_open makes the file when it does not exist, which the test with the refused database
  // uses to build one from nothing. The folder must be there already. A failed open ends this
  // helper, but the calling test goes on.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
  // In WAL mode a commit is appended to the "-wal" file and reaches the database file at a
  // checkpoint. Setting the mode first is what makes it possible to leave rows in the log alone.
  EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  // Closing the last connection to a WAL database normally copies the log into the file and
  // deletes the log and its index. The two settings below switch that off for this connection, and
  // they must be made before sqlite3_close.
  if (!checkpoint) {
    int keep = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
  sqlite3_close(db);
}

// What a step must have come to: its result, and a part of its outcome text.
struct ExpectedStep {
  // Compared in full with the step's "result", such as "recorded", "dropped" or "nothing_sent".
  const char* result;
  // Searched for anywhere in the step's "outcome", so an entry can stop before a part that varies:
  // "batch-00000001-" leaves out the rest of the batch's name.
  const char* says;
};

// Checks the steps of a run one by one, in order. The list must name every step of the scenario,
// those that made no library call included.
void ExpectSteps(const json& out, const std::vector<ExpectedStep>& expected) {
  // The sizes must agree before the loop, since it indexes the steps by the expected list and
  // reading past the end of a const JSON array is undefined. On failure just this helper returns;
  // the test that called it continues.
  ASSERT_EQ(out["steps"].size(), expected.size()) << out["steps"].dump(1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const json& step = out["steps"][i];
    // Step numbers in the report count from 1, while the array counts from 0. Step 7 is therefore
    // out["steps"][6] wherever a test picks a step by hand.
    EXPECT_EQ(step["number"], i + 1);
    EXPECT_EQ(step["result"], expected[i].result) << "step " << i + 1 << ": " << step.dump();
    EXPECT_NE(step["outcome"].get<std::string>().find(expected[i].says), std::string::npos)
        << "step " << i + 1 << ": " << step["outcome"];
  }
}

// The summary's counts; `hostLog` and `library` split the warnings, none of which needs
// action in the shipped examples.
void ExpectSummary(const json& out, std::size_t steps, std::int64_t recorded, std::int64_t dropped,
                   std::int64_t uploads, std::int64_t hostLog, std::int64_t library) {
  // The whole object is compared, so a count added to the summary fails here until it is listed.
  // The total of the warnings is derived from its two parts: with 1 line of the host log and 2 of
  // the library, "warnings" must be 3.
  EXPECT_EQ(out["summary"], (json{{"steps", steps},
                                  {"calls_recorded", recorded},
                                  {"calls_dropped", dropped},
                                  {"uploads", uploads},
                                  {"warnings", hostLog + library},
                                  {"host_log_warnings", hostLog},
                                  {"library_warnings", library},
                                  {"warnings_needing_action", 0}}));
}

// Without a scenario argument the simulator plays its built-in one. This test looks at the rows
// that are in the store at the end; the next tests that play the same scenario look at its steps
// and its text.
TEST(SimRun, DefaultScenarioReportsWhatTheStoreHolds) {
  TempDir dir;
  const json out = RunJson({"--json", "--run-dir", RunDir(dir)});
  ASSERT_FALSE(out.is_discarded());
  EXPECT_EQ(out["format"], 1);
  EXPECT_EQ(out["steps_completed"], true);
  const json& store = out["store"];
  // The report gives null instead of an object when a run left no store, so this stops the test
  // before the lookups below would run on a null value.
  ASSERT_TRUE(store.is_object()) << out.dump(2);
  EXPECT_EQ(store["integrity"], "ok");
  EXPECT_EQ(store["database"], (dir.path() / "run" / "data" / "gndd-statistics.db").string());
  ASSERT_EQ(store["sessions"].size(), 1u);
  EXPECT_EQ(store["sessions"][0]["channel_id"], "1207");  // the registry's, cleaned
  EXPECT_EQ(store["sessions"][0]["level"], 255);

  // One report per phone from its first successful load, one from the host's own record:
  // the phone reported twice is so only because the host passed its record through.
  std::map<std::pair<std::string, std::string>, std::int64_t> reports;
  // Reports are keyed by identity and source together. Keyed by identity alone, the phone that
  // both the module and the host reported would merge into one entry with count 2, and the
  // difference this test is about would be lost.
  for (const auto& d : store["device_reports"]) {
    reports[{d["imei"], d["source"]}] += d["count"].get<std::int64_t>();
  }
  const std::map<std::pair<std::string, std::string>, std::int64_t> expectedReports = {
      {{"356938035643809", "module"}, 1},
      {{"356938035643809", "host_record"}, 1},
      {{"f0989d1a2b3c", "module"}, 1},
      {{"", "module"}, 1}};
  // Comparing the complete map also catches an unexpected extra report. The failed first load, for
  // one, must not appear: the second phone stands at 1, not 2.
  EXPECT_EQ(reports, expectedReports);

  // Events follow the current phone, or the phone named in the call.
  EXPECT_EQ(EventsOf(store, "1001"),
            (std::map<std::string, std::int64_t>{{"356938035643809", 1}, {"f0989d1a2b3c", 1}}));
  // Two separate steps each record this event on the same phone, steps 5 and 17, and together they
  // give 2. For event 1003 below, the 2 comes from a single step that records two events.
  EXPECT_EQ(EventsOf(store, "2003"), (std::map<std::string, std::int64_t>{{"356938035643809", 2}}));
  EXPECT_EQ(EventsOf(store, "1002"), (std::map<std::string, std::int64_t>{{"", 1}}));
  EXPECT_EQ(EventsOf(store, "1003"), (std::map<std::string, std::int64_t>{{"f0989d1a2b3c", 2}}));
  // The login is told apart from function events, and every event carries its code.
  for (const auto& e : store["events"]) {
    // Checked in both directions: an event 1 that is not marked as a login fails, and so does any
    // other event that is.
    EXPECT_EQ(e["login"], e["event_id"] == "1") << e;
    if (e["event_id"] == "1") {
      EXPECT_EQ(e["event_code"], "account.login");
    }
    if (e["event_id"] == "4001") {
      EXPECT_EQ(e["event_code"], "ringtone.set");
    }
  }

  // The forced upload posted every row but the data file handed over at stop, after it.
  ASSERT_EQ(store["uploads"].size(), 1u);
  EXPECT_EQ(store["uploads"][0]["outcome"], "posted");
  // The upload at step 20 took the 4 device reports and 12 events, 16 rows. The data file is
  // handed over at step 21, so its row is the one still waiting.
  EXPECT_EQ(store["counts"]["unposted"], 1);
  ASSERT_EQ(store["batches"].size(), 1u);
  // The store names the batch by its file name; the file itself has to lie in the outbox folder
  // beside the database.
  EXPECT_TRUE(
      fs::exists(dir.path() / "run" / "data" / "gndd-outbox" / store["batches"][0]["file"]));
  // The hashed text below has 16 bytes in its first line and 13 in its second, newlines included,
  // which agrees with the 29 bytes that the last step reports in the test of the steps.
  ASSERT_EQ(store["data_files"].size(), 1u);
  EXPECT_EQ(store["data_files"][0]["status"], "present");
  // SHA-256 of the data file, "session=morning\nfunctions=12\n", worked out apart.
  EXPECT_EQ(store["data_files"][0]["sha256"],
            "dc50d43d5cd02048915eb4e38aaaccfc059c57081b2bc31ee111d50e1333e019");
  EXPECT_TRUE(store["library_diagnostics"].empty());
}

// Checks the path of the option from the command line to the session row, and that the report
// carries the drop counts even when they are all zero.
TEST(SimRun, StoreBudgetReachesTheStoreAsTheHostGivesItAndItsDropsAreReported) {
  TempDir dir;
  const json out = RunJson({"--json", "--store-budget", "32MiB", "--run-dir", RunDir(dir)});
  ASSERT_FALSE(out.is_discarded());
  const json& store = out["store"];
  ASSERT_EQ(store["sessions"].size(), 1u);
  // The session's extra data is dumped to text and searched, so this holds wherever in it the
  // setting stands. The unit must arrive as it was typed, "32MiB", not converted to a number of
  // bytes.
  EXPECT_NE(store["sessions"][0]["extra"].dump().find("store_budget=32MiB"), std::string::npos)
      << store["sessions"][0].dump();
  // A run of this size stays far below 32 MiB, so nothing may be dropped. All four counters must
  // still be present, since the object is compared as a whole.
  EXPECT_EQ(store["budget_dropped"],
            json({{"posted_rows", 0}, {"unposted_rows", 0}, {"batch_files", 0}, {"episodes", 0}}));
}

// Pins the outcome of each step of the built-in scenario. Whoever changes that scenario has to
// change this list, the summary below it and the text expected in the next test together.
TEST(SimRun, DefaultScenarioStepsSayWhatTheStoreRecorded) {
  TempDir dir;
  const json out = RunJson({"--json", "--run-dir", RunDir(dir)});
  ExpectSteps(out, {{"recorded", "library opened: session 1, handle 1"},
                    {"no_library_call", "current phone: R58M40ABCDE"},
                    {"recorded", "device record reported"},
                    {"recorded", "recorded: 1 event: 1001 / home.open on 356938035643809"},
                    {"recorded", "recorded: 1 event: 2003 / backup.start on 356938035643809"},
                    {"recorded", "recorded: 1 event: 2004 / backup.done"},
                    {"nothing_sent", "load failed (result 7), nothing sent"},
                    {"recorded", "device record reported"},
                    {"no_library_call", "current phone: 00008110-001A2C3E0E91801E"},
                    {"recorded", "recorded: 1 login event: 1 / account.login on f0989d1a2b3c"},
                    {"recorded", "recorded: 1 event: 1001 / home.open on f0989d1a2b3c"},
                    {"recorded", "recorded: 1 event: 3010 / photos.export"},
                    {"recorded", "recorded: 1 event: 3011 / photos.export.done"},
                    {"recorded", "device record reported"},
                    {"recorded", "recorded: 1 event: 1002 / settings.open on an empty identity"},
                    {"recorded", "recorded: 1 event: 4001 / ringtone.set on 356938035643809"},
                    {"recorded", "recorded: 1 event: 2003 / backup.start on 356938035643809"},
                    {"recorded", "recorded: 2 events: 1003 / help.open on f0989d1a2b3c"},
                    {"recorded", "host's record reported"},
                    {"recorded", "upload posted: 16 rows in batch-00000001-"},
                    {"recorded", "data file handed over: present, 29 bytes"}});
  EXPECT_EQ(out["steps"][6]["note"], "the iPhone's first load fails: no report yet");
  // Both lines belong to step 14, where a device record is reported although the module could read
  // no identity from the phone. The event in step 15 then goes to the empty identity.
  EXPECT_EQ(out["steps"][13]["host_log"],
            (json{"Numora::GetIMEIInfo Unknow OS type.",
                  "SendDeviceEvent imei is empty. deviceID:HWP40-77889900"}));
  EXPECT_EQ(out["steps"][17]["gained"]["events"], 2);
  // 18 of the 21 steps record something and one of them records 2 events, which makes 19 calls.
  // The other three are the two changes of phone and the failed load, which send nothing.
  ExpectSummary(out, 21, 19, 0, 1, 3, 0);
}

// Plays the built-in scenario without --json and looks for whole pieces of the text, with their
// column spacing and newlines. Realigning a column in the report therefore means updating the
// strings here.
TEST(SimRun, TextReportShowsOutcomesNotesTheSourcesAndASummary) {
  TempDir dir;
  const SimResult run = RunSim({"--run-dir", RunDir(dir)});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (const char* line : {
           "    3  load_finished       device record reported\n",
           "    7  load_finished       load failed (result 7), nothing sent\n"
           "                           note: the iPhone's first load fails: no report yet\n",
           "   14  load_finished       device record reported\n"
           "                           host log: Numora::GetIMEIInfo Unknow OS type.\n",
           "  1 session, 4 device reports, 12 events, 1 data-file handover, 1 forced upload, 1 "
           "upload batch; 1 row not yet posted; integrity ok\n",
           "host's record (pass-through)  1\n",
           "  1        login (state 1)  account.login       f0989d1a2b3c      1\n",
           "Calls without a session (handle 0 or a handle no Init returned): none\n",
           "\nDebugger output: none\n",
       }) {
    // The complete output is printed on failure, because a missing piece is mostly a piece that
    // differs in spacing, and that can be seen just by comparing the two.
    EXPECT_NE(run.out.find(line), std::string::npos) << "missing:\n"
                                                     << line << "\nin:\n"
                                                     << run.out;
  }
  // The lines that steps showed are not listed again, and the summary comes last.
  EXPECT_EQ(run.out.find("\nHost debug log"), std::string::npos);
  const std::string summary =
      "\nSummary: 21 steps, 19 calls recorded, 0 calls dropped, 1 upload, 3 warnings\n"
      "  warnings: 3 lines of the host's debug log, where the module notes what it makes of the "
      "phones it is given\n"
      "  none needs action: each is shown under the step it explains\n";
  // The subtraction below is unsigned. For an output shorter than the summary it would wrap to a
  // huge position and substr would throw, so the length is checked first.
  ASSERT_GE(run.out.size(), summary.size());
  // Cutting the tail out and comparing it, instead of searching for the summary, proves that
  // nothing is printed after it and shows both texts when they differ.
  EXPECT_EQ(run.out.substr(run.out.size() - summary.size()), summary);
}

// Plays the scenario of odd inputs: calls before the library is open, a second start, null and
// empty texts, bytes that are not UTF-8, SQL and printf patterns, and no phone. Each has to be
// recorded literally or reported as dropped, without ending the run.
TEST(SimRun, EdgeCasesStepsSayWhatTheStoreRecorded) {
  TempDir dir;
  const json out = RunJson({Example("edge-cases.json"), "--json", "--run-dir", RunDir(dir)});
  ExpectSteps(out,
              {{"dropped", "dropped: library not open"},
               {"dropped", "dropped: SendInit: handle 0 names no session and no store is open"},
               {"dropped", "dropped: EventCount: handle 0 names no session and no store is open"},
               {"recorded", "library opened: session 1, handle 1"},
               {"nothing_sent", "already open, nothing sent"},
               {"no_library_call", "current phone: R58M40ABCDE"},
               {"recorded", "recorded: 1 event: (null) / (null) on 356938035643809"},
               {"recorded", "recorded: 1 event: (empty) / (empty) on 356938035643809"},
               {"recorded", "recorded: 1 event: \\xff\\xfe / bytes"},
               {"recorded", "recorded: 1 event: '); DROP TABLE events; -- / %s %n"},
               {"recorded", "recorded: 1 event: -5 / negative.id"},
               {"recorded", "recorded: 1 login event: -1 / (empty)"},
               {"recorded", "device record reported"},
               {"recorded", "recorded: 1 event: 2001 / ghost on an empty identity"},
               {"no_library_call", "no current phone"},
               {"recorded", "recorded: 1 event: 2002 / no.phone on no phone"},
               {"recorded", "host's record reported without a session"},
               {"recorded", "null record reported without a session"},
               {"recorded", "upload posted: 9 rows in batch-00000001-"},
               {"recorded", "data file handed over: missing"}});
  // Index 1 is step 2, the forced upload before Start. The library's complaint has to be attached
  // to the step that caused it as well as listed for the whole store.
  EXPECT_EQ(out["steps"][1]["library_diagnostics"].size(), 1u);
  // Of the 20 steps, 14 record and 3 drop. Steps 5, 6 and 15 do neither. The 9 rows of the upload
  // are 8 events and 1 device record; the two records kept without a session are not among them.
  ExpectSummary(out, 20, 14, 3, 1, 1, 2);

  const json& store = out["store"];
  // Before Start: the forced upload and the direct delivery reach the library with handle 0
  // while no store is open, so they are not recorded and the library says so.
  const std::vector<std::string> diagnostics = store["library_diagnostics"];
  // Three steps were dropped but two messages are expected: the first step's call is stopped
  // because the library is not open, before a handle reaches it.
  ASSERT_EQ(diagnostics.size(), 2u);
  for (const std::string& line : diagnostics) {
    EXPECT_NE(line.find("handle 0 names no session and no store is open"), std::string::npos);
  }
  // After Start: the pass-throughs with handle 0 and 4242 are kept without a session.
  EXPECT_EQ(store["counts"]["without_session"], 2);
  // The same kind of event, once with no current phone and once on a phone whose identity is
  // empty. The report must tell the two apart, and so does EventsOf.
  EXPECT_EQ(EventsOf(store, "2002"), (std::map<std::string, std::int64_t>{{"(no phone)", 1}}));
  EXPECT_EQ(EventsOf(store, "2001"), (std::map<std::string, std::int64_t>{{"", 1}}));
  // An event ID that is not valid UTF-8 cannot be a JSON string, so the report gives it as an
  // object with the bytes in hex. Comparing that object with an ordinary string ID is simply
  // false, so the loop can run over every event.
  bool rawBytes = false;
  for (const auto& e : store["events"]) rawBytes |= e["event_id"] == json({{"hex", "fffe"}});
  EXPECT_TRUE(rawBytes);
  EXPECT_EQ(store["data_files"][0]["status"], "missing");
  // The spaces around the name must survive into the store; this scenario's channel is expected
  // exactly as given, not trimmed.
  EXPECT_EQ(store["sessions"][0]["channel_id"], "  spaced channel  ");
  EXPECT_FALSE(store["debugger_output"].empty());
}

// RunSim is used here instead of RunJson because the raw output is needed: the key is searched for
// in everything printed, not just in the fields this test knows. A refused library is a result of
// the run and not a failure of the simulator, so the exit code is still 0.
TEST(SimRun, RefusedKeyDropsEveryCallLeavesNoStoreAndNeverShowsTheKey) {
  TempDir dir;
  const SimResult run = RunSim({Example("refused-key.json"), "--json", "--run-dir", RunDir(dir)});
  EXPECT_EQ(run.exitCode, 0);
  const json out = json::parse(run.out);
  ExpectSteps(out, {{"refused", "library not opened: Init: the application key"},
                    {"no_library_call", "current phone"},
                    {"dropped", "dropped: library not open"},
                    {"dropped", "dropped: library not open"},
                    {"dropped", "dropped: library not open"}});
  ExpectSummary(out, 5, 0, 4, 0, 0, 1);
  // With no store there is nothing to describe, and the field is null instead of an object with
  // empty lists.
  EXPECT_TRUE(out["store"].is_null());
  EXPECT_EQ(run.out.find("7B2E90C4D1F83A6E5C09B7D2E4A1F86C3D5E7A9B0C2F4E61"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "run" / "data" / "gndd-statistics.db"));
}

// Walks the folder of examples, so a new .json file there is covered without a change here.
// RunJson already checks the exit code; this adds that no step was skipped.
TEST(SimRun, EveryExamplePlaysToTheEnd) {
  for (const auto& entry : fs::directory_iterator(EXAMPLES_DIR)) {
    if (entry.path().extension() != ".json") continue;
    // Declared inside the loop so that each example gets an empty folder. A shared one would be
    // refused on the second example, because the run folder would exist by then.
    TempDir dir;
    const json out = RunJson({entry.path().string(), "--json", "--run-dir", RunDir(dir)});
    EXPECT_EQ(out["steps_completed"], true) << entry.path();
    EXPECT_EQ(out["summary"]["steps"], out["steps"].size()) << entry.path();
  }
}

// Takes write access to `dir` away from the user numora-sim runs as: as root, by running it
// as an unprivileged user (the folders are root's), to whom the owner grants reading, since
// the store creates its files for its owner alone; otherwise by the folder's permissions.
SimOptions WithoutWriteAccessTo(const fs::path& dir) {
  // Root passes permission checks whatever the bits say, so taking the write bits away would have
  // no effect on a child run as root.
  if (!sim_test::RunsAsRoot()) {
    fs::permissions(dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  } else {
    // Execute on a folder is what lets another user enter it; read alone would list names without
    // opening the files. No write bit is added for others anywhere.
    fs::permissions(dir, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    // This goes one level deep. Entries inside a subfolder, such as the batches in the outbox,
    // keep the permissions they had.
    for (const auto& entry : fs::directory_iterator(dir)) {
      fs::permissions(entry.path(),
                      entry.is_directory() ? fs::perms::others_read | fs::perms::others_exec
                                           : fs::perms::others_read,
                      fs::perm_options::add);
    }
  }
  // The caller has to pass these options on to RunSim. When the child cannot be run as that user,
  // the result is kCouldNotStart, and the caller skips the test.
  SimOptions options;
  options.asUnprivilegedUser = true;
  return options;
}

TEST(SimRun, ReportReadsAStoreWithoutWritingAndFindsTheStoreOfARunFolder) {
  TempDir dir;
  const json played = RunJson({"--json", "--run-dir", RunDir(dir)});
  const fs::path data = dir.path() / "run" / "data";
  const fs::path database = data / "gndd-statistics.db";
  // The write time and the list of files are taken after the run and before the first report.
  // Together they catch both a new file beside the database and a write to the database itself.
  const auto modified = fs::last_write_time(database);
  const auto before = Tree(dir.path());

  const json reported = RunJson({"report", data.string(), "--json"});
  EXPECT_EQ(reported["format"], 1);
  EXPECT_EQ(reported["counts"], played["store"]["counts"]);
  EXPECT_EQ(reported["events"].size(), played["store"]["events"].size());
  // One store can be named in three ways: by its data folder, by the database file and by the run
  // folder. Each must lead to the same database.
  EXPECT_EQ(RunJson({"report", database.string(), "--json"})["counts"], reported["counts"]);
  EXPECT_EQ(RunJson({"report", RunDir(dir), "--json"})["database"], database.string());
  EXPECT_EQ(Tree(dir.path()), before) << "report left a file behind (a -wal or -shm?)";
  EXPECT_EQ(fs::last_write_time(database), modified);

  // A folder that holds run folders names the stores below it.
  const SimResult runs = RunSim({"report", dir.path().string()});
  // The folder given here holds a run folder and is no store itself. Even with a single candidate
  // below it, the command does not pick that one but names it and ends with exit code 2.
  EXPECT_EQ(runs.exitCode, 2);
  EXPECT_EQ(runs.err, "numora-sim: no store in " + dir.path().string() + "; 1 store below it:\n  " +
                          data.string() + "\n");
}

// `report` reads the newest rows, those in the log alone included, and leaves every file
// beside the store as it was: no file made, no byte changed, in each way a store can lie.
struct StoreAtRest {
  // Becomes the last part of the test's name, so it may hold letters, digits and underscores but
  // no spaces.
  const char* name;
  bool checkpointed;  // the file holds everything; no log, no index
  bool keepIndex;     // the "-shm" stays beside the log
};

// gtest finds this by argument-dependent lookup and uses it in failure messages. Without it the
// parameter would be shown as a dump of its bytes.
void PrintTo(const StoreAtRest& value, std::ostream* out) { *out << value.name; }

// Holds no state: TEST_P needs a fixture class that carries the parameter type, and each test
// makes its own folder.
class ReportOfAStore : public ::testing::TestWithParam<StoreAtRest> {};

TEST_P(ReportOfAStore, ReadsTheNewestRowsAndLeavesEveryFileAsItWas) {
  TempDir dir;
  const json played = RunJson({"--json", "--run-dir", RunDir(dir)});
  const fs::path data = dir.path() / "run" / "data";
  const fs::path database = data / "gndd-statistics.db";
  // Adds one row from outside the simulator, after its run has ended. In the two cases without a
  // checkpoint that row exists in the log alone, so a report that read just the database file
  // would miss it.
  CommitIntoTheLog(database,
                   "INSERT INTO events (handle, event_id, reserved1, reserved2, count, "
                   "received_at_ms) VALUES (0, 'only-in-the-log', 0, 0, 1, 0)",
                   GetParam().checkpointed);
  // After a checkpointed close the index is already gone. Removing a file that does not exist
  // returns false and does not throw, so that case needs no branch.
  if (!GetParam().keepIndex) fs::remove(database.string() + "-shm");
  // Confirms that the setup produced the state the parameter describes. If SQLite had cleaned up
  // the log after all, the checks below would pass without testing anything.
  ASSERT_EQ(fs::exists(database.string() + "-wal"), !GetParam().checkpointed);
  const auto before = StoreFiles(data);

  const json reported = RunJson({"report", data.string(), "--json"});
  // The run's own count plus the one added row. An unchanged count would mean that the log was
  // ignored.
  EXPECT_EQ(reported["counts"]["events"], played["store"]["counts"]["events"].get<int>() + 1);
  // Contents are compared, not just names. An ordinary SQLite reader may create or rewrite the
  // "-shm" beside a WAL database, and that would show up here.
  EXPECT_EQ(StoreFiles(data), before);
}

INSTANTIATE_TEST_SUITE_P(Sim, ReportOfAStore,
                         ::testing::Values(StoreAtRest{"LogAndIndex", false, true},
                                           StoreAtRest{"LogWithoutIndex", false, false},
                                           StoreAtRest{"FileAlone", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The run's watcher reads the store before and after every step: beside a database the
// library refuses (a later version, its last commit in its log) it leaves nothing either.
TEST(SimRun, ARunBesideARefusedDatabaseLeavesItsFolderAsItWas) {
  TempDir dir;
  const fs::path data = dir.path() / "run" / "data";
  fs::create_directories(data);
  // Builds a database with a foreign table and version 99, and leaves the commit in the log.
  // Anything that opened it in the usual way and closed it could fold the log into the file, which
  // the comparison at the end would notice.
  CommitIntoTheLog(data / "gndd-statistics.db", "CREATE TABLE t (x); PRAGMA user_version = 99");
  const auto before = StoreFiles(data);
  // The flag is needed because the folder was made by the test. RunJson expects exit code 0, so a
  // refused database does not count as a failed run.
  const json out = RunJson({"--json", "--run-dir", RunDir(dir), "--add-to-run-dir"});
  EXPECT_EQ(out["steps"][0]["result"], "refused") << out["steps"][0].dump();
  EXPECT_EQ(out["summary"]["calls_recorded"], 0);
  EXPECT_EQ(StoreFiles(data), before);
}

// A store whose device records were damaged since the last run: the library keeps it aside
// and starts a new one, the first step says so, and the summary counts what the new store
// really gained.
TEST(SimRun, ADamagedStoreIsKeptAsideAndTheSummaryCountsTheNewStoresRows) {
  // Three stages: a first run fills a store, the test overwrites a few bytes in the middle of it,
  // and a second run has to cope with what it finds.
  TempDir dir;
  RunJson({"--json", "--run-dir", RunDir(dir)});
  const fs::path data = dir.path() / "run" / "data";
  const fs::path database = data / "gndd-statistics.db";
  // The run ended in order: the file holds everything, and is read without its log.
  fs::remove(database.string() + "-wal");
  fs::remove(database.string() + "-shm");
  sqlite3* db = nullptr;
  // With immutable=1 SQLite takes the file as unchanging, so it uses no locks and makes neither a
  // log nor an index. The lookup thus leaves the folder as it was for the second run.
  ASSERT_EQ(sqlite3_open_v2(("file:" + database.string() + "?immutable=1").c_str(), &db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
            SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  // The root page is looked up because its number depends on the order in which the tables and
  // indexes were created.
  sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE name = 'device_records'", -1, &s,
                     nullptr);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  const long page = sqlite3_column_int(s, 0);
  sqlite3_finalize(s);
  sqlite3_close(db);
  {
    // The header of the records' page: its cell count and where its cells begin.
    std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
    // Pages are numbered from 1 and taken to be 4096 bytes long, SQLite's default, so page 5
    // starts at byte 16384 and the write goes to 16387. In the page header, bytes 3 and 4 hold the
    // cell count and bytes 5 and 6 the start of the cell content.
    file.seekp((page - 1) * 4096 + 3);
    // Opening the file for both reading and writing keeps the rest of its contents. The stream
    // closes at the end of this block, so the damage is on disk before the next run starts.
    file.write("\xff\xff\xff\xff", 4);
  }

  const json out = RunJson({"--json", "--run-dir", RunDir(dir), "--add-to-run-dir"});
  EXPECT_EQ(out["steps"][0]["result"], "recorded") << out["steps"][0].dump();
  EXPECT_NE(out["steps"][0]["outcome"].get<std::string>().find("set aside"), std::string::npos)
      << out["steps"][0].dump();
  const json& counts = out["store"]["counts"];
  EXPECT_EQ(counts["sessions"], 1);
  // The summary must equal the rows of the new store: 1 session, 4 device reports, 12 events, 1
  // data file and 1 upload make 19 for this scenario. Subtracting the counts of the old store
  // would give a wrong number here.
  EXPECT_EQ(out["summary"]["calls_recorded"],
            counts["sessions"].get<int>() + counts["device_reports"].get<int>() +
                counts["events"].get<int>() + counts["data_files"].get<int>() +
                counts["uploads"].get<int>());
  int keptDatabases = 0;
  for (const auto& [name, held] : StoreFiles(data)) {
    // A database that is set aside may take its log and index along under the same prefix. They
    // are left out, so that exactly one database is counted.
    const bool companion = name.size() > 4 && (name.ends_with("-wal") || name.ends_with("-shm"));
    keptDatabases += name.rfind("gndd-statistics.db.damaged-", 0) == 0 && !companion;
  }
  EXPECT_EQ(keptDatabases, 1);
}

#if !defined(_WIN32)
// Escape sequences (a new title, a cleared screen), a C1 control and a right-to-left
// override, as they would reach the terminal raw.
const std::string kHostile = "\x1b]0;owned\x07\x1b[2J\xc2\x9b\xe2\x80\xae";

// Looks for the three sequences as raw bytes: the escape character, U+009B in UTF-8 and U+202E in
// UTF-8. It passes trivially on text that lacks the hostile part altogether, so the tests also
// search for the escaped spelling.
void ExpectNothingRaw(const std::string& shown) {
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "an escape reached the terminal";
  EXPECT_EQ(shown.find("\xc2\x9b"), std::string::npos) << "a C1 control reached the terminal";
  EXPECT_EQ(shown.find("\xe2\x80\xae"), std::string::npos) << "an override reached the terminal";
}

TEST(SimRun, PathsFromOutsideAreShownEscapedAndKeptExactInJson) {
  TempDir dir;
  // POSIX allows these bytes in a file name, so a real folder can carry them. Windows does not,
  // which is one reason why this block is left out there.
  const fs::path run = dir.path() / ("run" + kHostile);
  const SimResult text = RunSim({"--run-dir", run.string()});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  ExpectNothingRaw(text.out);
  ExpectNothingRaw(text.err);
  const std::string shown = "run\\x1b]0;owned\\x07\\x1b[2J\\u009b\\u202e";
  EXPECT_NE(text.out.find("  run folder " + dir.path().string() + "/" + shown + "\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("The database is " + dir.path().string() + "/" + shown),
            std::string::npos);

  const SimResult report = RunSim({"report", run.string()});
  ASSERT_EQ(report.exitCode, 0) << report.err;
  ExpectNothingRaw(report.out);
  // JSON has its own escaping, which the parser undoes. The path must come back byte for byte, so
  // that a script can open the file it names.
  const json exact = RunJson({"report", run.string(), "--json"});
  EXPECT_EQ(exact["database"], (run / "data" / "gndd-statistics.db").string());
}

TEST(SimRun, SqliteMessagesAboutACraftedSchemaAreShownEscaped) {
  TempDir dir;
  fs::create_directories(dir.path() / "data");
  const fs::path database = dir.path() / "data" / "gndd-statistics.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
  // writable_schema lets SQL insert straight into the schema table. The statement stored there
  // cannot be parsed, so the next connection to load the schema fails, with an error message that
  // SQLite composes from the hostile name.
  const std::string crafted =
      "CREATE TABLE t(a); PRAGMA user_version=1; PRAGMA writable_schema=ON; "
      "INSERT INTO sqlite_schema VALUES('table', '" +
      kHostile + "', '" + kHostile + "', 0, 'CREATE TABLE " + kHostile + " garbage');";
  EXPECT_EQ(sqlite3_exec(db, crafted.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  const SimResult run = RunSim({"report", dir.path().string()});
  EXPECT_EQ(run.exitCode, 2) << run.out;
  // Proves that the hostile text really was part of the message. Without this, the check for raw
  // bytes below would also pass on a message that never mentioned the name.
  EXPECT_NE(run.err.find("\\x1b]0;owned"), std::string::npos) << run.err;
  ExpectNothingRaw(run.err);
}

TEST(SimRun, ReportOfAFolderOfRunsNamesEveryStoreAndShowsHostileNamesEscaped) {
  TempDir dir;
  std::vector<std::string> named;
  // Seven run folders, one of them named to retitle and clear the terminal.
  for (const std::string name :
       {"run-1", "run-2", "run-3", "run-4", "run-5", "run-6", "run-7\x1b]0;owned\x07\x1b[2J"}) {
    fs::create_directories(dir.path() / name / "data");
    // The stream is a temporary that closes at the end of the statement and leaves an empty file.
    // That is enough, since the search for stores is expected to go by the name and not to open
    // what it finds.
    std::ofstream(dir.path() / name / "data" / "gndd-statistics.db") << "";
    named.push_back((dir.path() / name / "data").string());
  }
  const SimResult run = RunSim({"report", dir.path().string()});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("; 7 stores below it:\n"), std::string::npos) << run.err;
  // The first six names are plain and are looked for as they are. Each is searched on its own, so
  // no order of the list is required. The seventh has to appear in its escaped form, checked after
  // the loop.
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_NE(run.err.find("\n  " + named[i] + "\n"), std::string::npos) << named[i];
  }
  EXPECT_NE(run.err.find("/run-7\\x1b]0;owned\\x07\\x1b[2J/data\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "an escape reached the terminal";
}
#endif

TEST(SimRun, ReportWorksOnAStoreTheUserCanOnlyRead) {
  TempDir dir;
  const json played = RunJson({"--json", "--run-dir", RunDir(dir)});
  const fs::path data = dir.path() / "run" / "data";
  const auto before = Tree(dir.path());
  // Done after the run has written its store, because the run itself needs write access. From here
  // on the child can read the folder but not create a log or index beside the database.
  const SimOptions readOnly = WithoutWriteAccessTo(data);

  const SimResult run = RunSim({"report", data.string(), "--json"}, readOnly);
  // Running the child as another user depends on the machine, so a failure to start it is a skip
  // and not a failed test.
  if (run.exitCode == kCouldNotStart) GTEST_SKIP() << "numora-sim cannot run as user nobody here";
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(json::parse(run.out)["counts"], played["store"]["counts"]);
  EXPECT_EQ(Tree(dir.path()), before);
}

// A bad input: what to run (made in a folder of the test's own), and what stderr must say.
struct BadInput {
  // Used as the name of the test case, so it must be unique in the table and free of spaces and
  // punctuation.
  const char* name;
  // Given the test's folder and the runs folder that must stay empty: the arguments, and a
  // part of the message.
  std::function<std::pair<std::vector<std::string>, std::string>(const fs::path&, const fs::path&)>
      make;
  // Set for the inputs that are about missing permissions. Run as root, the child would be let
  // through, and the expected refusal would not happen.
  bool unprivileged = false;
};

// Returns the path, so that a table entry can write its file and name it in the arguments at once.
// The temporary stream closes with the statement, and binary mode keeps columns and sizes the same
// on each platform.
std::string Write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
  return file.string();
}

// Each entry prepares its input when its test runs, not when the table is built. The expected text
// is searched for in stderr; where an entry ends in a newline, it also fixes the end of the
// message. Entries that pass the runs folder would reveal a run started by mistake, because that
// folder does not exist beforehand.
const BadInput kBadInputs[] = {
    {"DeepNesting",
     [](const fs::path& in, const fs::path& runs) {
       // 409600 opening brackets stay below the size limit, so it is the depth that stops the
       // loader. Levels 1 to 64 are accepted, and the bracket in column 65 opens the one that is
       // too many.
       const std::string file = Write(in / "deep.json", std::string(400 * 1024, '['));
       return std::pair{std::vector<std::string>{file, "--runs-dir", runs.string()},
                        file + ":1:65: not valid JSON: nested deeper than 64 levels"};
     }},
    {"LongerThanTheLimit",
     [](const fs::path& in, const fs::path& runs) {
       // 2 MiB of spaces on a single line. The limit is 1048576 bytes, so the first byte beyond it
       // stands in column 1048577.
       const std::string file = Write(in / "long.json", std::string(2 * 1024 * 1024, ' '));
       return std::pair{std::vector<std::string>{file, "--runs-dir", runs.string()},
                        file + ":1:1048577: the scenario is longer than 1048576 bytes"};
     }},
    {"NulInALibraryText",
     [](const fs::path& in, const fs::path& runs) {
       const std::string text =
           R"({"steps": [{"do": "start"}, {"do": "function_statistic", "event": "a\u0000b"}]})";
       // Not "nul.json": Windows reserves the name NUL, with any extension, for its null device.
       const std::string file = Write(in / "nul-text.json", text);
       // The column is worked out from the text: the opening quote of the value is at offset 66,
       // so the message must say column 67, counted from 1.
       return std::pair{std::vector<std::string>{file, "--runs-dir", runs.string()},
                        file + ":1:" + std::to_string(text.find("\"a\\u") + 1) +
                            ": \"event\" in step 2 (function_statistic) holds a NUL character"};
     }},
    {"MissingFile",
     [](const fs::path& in, const fs::path& runs) {
       const std::string file = (in / "missing.json").string();
       return std::pair{std::vector<std::string>{file, "--runs-dir", runs.string()},
                        file + ": cannot read the file: No such file or directory\n"};
     }},
    {"FolderAsScenario",
     [](const fs::path& in, const fs::path& runs) {
       return std::pair{std::vector<std::string>{in.string(), "--runs-dir", runs.string()},
                        in.string() + ": cannot read the file: Is a directory\n"};
     }},
    {"UnreadableFile",
     [](const fs::path& in, const fs::path& runs) {
       const std::string file = Write(in / "secret.json", "{}");
       // Replaces the mode with write access for the owner alone, so that not even the owner can
       // read the file unless it is root.
       fs::permissions(file, fs::perms::owner_write);
       return std::pair{std::vector<std::string>{file, "--runs-dir", runs.string()},
                        file + ": cannot read the file: Permission denied\n"};
     },
     /*unprivileged=*/true},
    {"ExistingRunDir",
     [](const fs::path& in, const fs::path&) {
       fs::create_directory(in / "earlier");
       // Gives the folder contents of its own. The comparison of the tree in the test then shows
       // that refusing the folder also left them where they were.
       Write(in / "earlier" / "keep.txt", "mine");
       return std::pair{std::vector<std::string>{"--run-dir", (in / "earlier").string()},
                        (in / "earlier").string() +
                            " exists already; give a new folder, or add --add-to-run-dir"};
     }},
    {"RunDirBelowAFile",
     [](const fs::path& in, const fs::path&) {
       const std::string file = Write(in / "file", "");
       return std::pair{std::vector<std::string>{"--run-dir", file + "/run"}, "Not a directory"};
     }},
    {"RunDirNotPermitted",
     [](const fs::path& in, const fs::path&) {
       fs::create_directory(in / "locked");
       // When the tests run as root the folder needs no change: it belongs to root, and the
       // unprivileged child may not write in it. Otherwise the child is the owner, and the write
       // bit has to go.
       if (!sim_test::RunsAsRoot())
         fs::permissions(in / "locked", fs::perms::owner_write, fs::perm_options::remove);
       return std::pair{std::vector<std::string>{"--run-dir", (in / "locked" / "run").string()},
                        "numora-sim: cannot create " + (in / "locked" / "run").string() +
                            ": Permission denied\n"};
     },
     /*unprivileged=*/true},
    {"RunsDirNotPermitted",
     [](const fs::path& in, const fs::path&) {
       fs::create_directory(in / "locked");
       if (!sim_test::RunsAsRoot())
         fs::permissions(in / "locked", fs::perms::owner_write, fs::perm_options::remove);
       // Uses a burst, so that the same refusal is covered for that mode and for a folder given by
       // --runs-dir.
       return std::pair{std::vector<std::string>{"--burst", "5", "--runs-dir",
                                                 (in / "locked" / "runs").string()},
                        "numora-sim: cannot create " + (in / "locked" / "runs").string() +
                            ": Permission denied\n"};
     },
     /*unprivileged=*/true},
#if !defined(_WIN32)
    // Another user could swap the run's folders for links into a tree of theirs, and read
    // the phones' identities from the store.
    {"RunsDirOpenToOthers",
     [](const fs::path& in, const fs::path&) {
       fs::create_directory(in / "shared");
       // Set after creation because the umask would take bits away from a mode given at creation.
       // The message quotes the resulting mode, 0777.
       fs::permissions(in / "shared", fs::perms::all);
       return std::pair{std::vector<std::string>{"--runs-dir", (in / "shared").string()},
                        "numora-sim: refusing the runs folder " + (in / "shared").string() +
                            ": it is writable by its group and others (mode 0777), so another "
                            "user could replace what the run writes there"};
     }},
    {"RunDirOpenToItsGroup",
     [](const fs::path& in, const fs::path&) {
       fs::create_directory(in / "run");
       fs::permissions(in / "run", fs::perms::group_write, fs::perm_options::add);
       // --add-to-run-dir is needed to get this far: without it the folder would be refused for
       // existing, and the check of its permissions would not be reached.
       return std::pair{
           std::vector<std::string>{"--run-dir", (in / "run").string(), "--add-to-run-dir"},
           "refusing the run folder " + (in / "run").string() + ": it is writable by its group"};
     }},
    {"RunDirInAFolderOpenToOthers",
     [](const fs::path& in, const fs::path&) {
       fs::create_directory(in / "shared");
       fs::permissions(in / "shared", fs::perms::all);
       // The run folder itself does not exist yet; it is the folder it would be made in that is
       // open to others. The check therefore has to cover the parent too.
       return std::pair{std::vector<std::string>{"--run-dir", (in / "shared" / "run").string()},
                        "refusing the folder of " + (in / "shared").string()};
     }},
#endif
    {"ThreadsWithoutBurst",
     [](const fs::path&, const fs::path& runs) {
       return std::pair{std::vector<std::string>{"--threads", "4", "--runs-dir", runs.string()},
                        "numora-sim: --threads requires --burst\n"};
     }},
    {"RowsPerCommitWithoutBurst",
     [](const fs::path&, const fs::path& runs) {
       return std::pair{
           std::vector<std::string>{"--rows-per-commit", "1", "--runs-dir", runs.string()},
           "--rows-per-commit requires --burst"};
     }},
    {"StoreBudgetBelowTheLeast",
     [](const fs::path&, const fs::path& runs) {
       return std::pair{
           std::vector<std::string>{"--store-budget", "1MiB", "--runs-dir", runs.string()},
           "--store-budget: 1MiB is less than 16 MiB"};
     }},
    {"StoreBudgetNotASize",
     [](const fs::path&, const fs::path& runs) {
       // "MB" is not taken as another spelling of "MiB". The size is refused as a whole, not read
       // as 64 with an unknown unit.
       return std::pair{
           std::vector<std::string>{"--store-budget", "64MB", "--runs-dir", runs.string()},
           "--store-budget: 64MB is not a size"};
     }},
    {"RunsDirWithReport",
     [](const fs::path& in, const fs::path& runs) {
       return std::pair{
           std::vector<std::string>{"report", in.string(), "--runs-dir", runs.string()},
           "numora-sim: --runs-dir does nothing with report\n"};
     }},
    {"BurstOutOfRange",
     [](const fs::path&, const fs::path& runs) {
       return std::pair{std::vector<std::string>{"--burst", "0", "--runs-dir", runs.string()},
                        "numora-sim: --burst: 0 is out of range (1 to 10000000)\n"};
     }},
    {"BurstNotANumber",
     [](const fs::path&, const fs::path& runs) {
       return std::pair{std::vector<std::string>{"--burst", "abc", "--runs-dir", runs.string()},
                        "numora-sim: --burst: abc is not a number (a whole number from 1 to "
                        "10000000)\n"};
     }},
    {"ThreadsNotANumber",
     [](const fs::path&, const fs::path& runs) {
       // Digits followed by anything else are refused and not cut down to 2. This entry also
       // covers the form with an equals sign.
       return std::pair{
           std::vector<std::string>{"--burst", "5", "--threads=2x", "--runs-dir", runs.string()},
           "numora-sim: --threads: 2x is not a number (a whole number from 1 to 256)\n"};
     }},
    {"MisspeltOptionIsNamedFirst",
     [](const fs::path&, const fs::path& runs) {
       // Since --burst is misspelt, --threads also lacks the option it requires. The typing error
       // has to be reported first, because a complaint about --threads would send the user the
       // wrong way.
       return std::pair{
           std::vector<std::string>{"--burts=100", "--threads", "8", "--runs-dir", runs.string()},
           "numora-sim: unknown option --burts (did you mean --burst?)\n"};
     }},
    {"BurstWithAScenario",
     [](const fs::path&, const fs::path& runs) {
       // The scenario file does not exist and need not: the conflict between the arguments is
       // found before any file is read.
       return std::pair{
           std::vector<std::string>{"--burst", "5", "x.json", "--runs-dir", runs.string()},
           "SCENARIO excludes --burst"};
     }},
    {"TwoScenarios",
     [](const fs::path&, const fs::path& runs) {
       return std::pair{std::vector<std::string>{"a.json", "b.json", "--runs-dir", runs.string()},
                        "not expected: b.json"};
     }},
    {"AddWithoutRunDir",
     [](const fs::path&, const fs::path& runs) {
       return std::pair{std::vector<std::string>{"--add-to-run-dir", "--runs-dir", runs.string()},
                        "--add-to-run-dir requires --run-dir"};
     }},
    {"BothFolderOptions",
     [](const fs::path& in, const fs::path& runs) {
       // Just the word is checked, so the test does not depend on which of the two options the
       // message names first.
       return std::pair{
           std::vector<std::string>{"--run-dir", (in / "r").string(), "--runs-dir", runs.string()},
           "excludes"};
     }},
    {"UnknownOption",
     [](const fs::path&, const fs::path& runs) {
       return std::pair{std::vector<std::string>{"--no-such-option", "--runs-dir", runs.string()},
                        "--no-such-option"};
     }},
    {"ReportWithoutAStore",
     [](const fs::path& in, const fs::path&) {
       // The folder is empty here, so the message has no list of stores below it. The case where
       // there are some is covered by the tests of report above.
       return std::pair{std::vector<std::string>{"report", in.string()},
                        "numora-sim: no store in " + in.string()};
     }},
};

// An empty fixture that carries the parameter type for TEST_P.
class SimRefuses : public ::testing::TestWithParam<BadInput> {};

TEST_P(SimRefuses, WithExitCode2AMessageAndNothingWritten) {
  const BadInput& bad = GetParam();
  TempDir dir;
  const fs::path in = dir.path() / "in";
  const fs::path runs = dir.path() / "runs";
  fs::create_directory(in);
  // make creates the input files, so it has to run before the tree is recorded. In the other order
  // the test's own files would count as something the simulator wrote.
  const auto [args, says] = bad.make(in, runs);
  const auto before = Tree(dir.path());
  SimOptions options;
  options.asUnprivilegedUser = bad.unprivileged;

  const SimResult run = RunSim(args, options);
  if (run.exitCode == kCouldNotStart) GTEST_SKIP() << "numora-sim cannot run as user nobody here";
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_NE(run.err.find(says), std::string::npos) << "expected: " << says << "\nin: " << run.err;
  // Messages about bad input belong on stderr. A script that reads stdout must get nothing, not
  // half a report.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Tree(dir.path()), before) << "something was written";
}

INSTANTIATE_TEST_SUITE_P(Sim, SimRefuses, ::testing::ValuesIn(kBadInputs),
                         [](const auto& info) { return std::string(info.param.name); });

// The first step of this scenario is valid, and only the second has the error. That no run folder
// exists afterwards shows that the whole scenario is checked before its first step is played.
TEST(SimRun, InvalidScenarioNamesThePlaceAndRunsNoStep) {
  TempDir dir;
  const fs::path scenario = dir.path() / "bad.json";
  std::ofstream(scenario) << "{\"steps\": [\n  {\"do\": \"start\"},\n  {\"do\": \"login\", "
                             "\"sate\": 1}\n]}\n";
  const SimResult run = RunSim({scenario.string(), "--run-dir", RunDir(dir)});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, scenario.string() +
                         ":3:19: unknown field \"sate\" in step 2 (login); expected one of: do, "
                         "note, state, first, second\nnumora-sim: no step was run\n");
  EXPECT_FALSE(fs::exists(RunDir(dir))) << "something was set up for a scenario that is not valid";
}

TEST(SimRun, SimulatorsStartedAtOnceNeverShareARunFolder) {
  TempDir dir;
  const fs::path scenario = dir.path() / "start.json";
  std::ofstream(scenario) << R"({"steps": [{"do": "start"}, {"do": "stop"}]})";
  const fs::path runs = dir.path() / "runs";
  constexpr int kSimulators = 8;
  std::vector<std::unique_ptr<SimProcess>> started;
  // All simulators are started before the first Wait, so that they overlap while they choose their
  // folders. Waiting inside this loop would run them one after another and test nothing.
  for (int i = 0; i < kSimulators; ++i) {
    started.push_back(std::make_unique<SimProcess>(
        std::vector<std::string>{scenario.string(), "--json", "--runs-dir", runs.string()}));
  }
  std::set<std::string> folders;
  for (auto& sim : started) {
    const SimResult run = sim->Wait();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json out = json::parse(run.out);
    folders.insert(out["run_dir"].get<std::string>());
    // One session per store is a second proof: two runs that shared a folder could still report
    // different names, but a shared store would hold two sessions.
    EXPECT_EQ(out["store"]["sessions"].size(), 1u) << out["run_dir"];
  }
  EXPECT_EQ(folders.size(), static_cast<std::size_t>(kSimulators));
  // Counts what is on disk under the runs folder. It must be 8 as well, so no run leaves an extra
  // folder behind from a name it tried first.
  EXPECT_EQ(std::distance(fs::directory_iterator(runs), fs::directory_iterator()), kSimulators);
}

TEST(SimRun, AddingToARunFolderKeepsItsStoreAndTellsEarlierRowsApart) {
  TempDir dir;
  RunJson({"--json", "--run-dir", RunDir(dir)});
  const json second = RunJson({"--json", "--run-dir", RunDir(dir), "--add-to-run-dir"});
  EXPECT_EQ(second["store"]["sessions"].size(), 2u);
  std::map<std::string, std::int64_t> sources;
  for (const auto& d : second["store"]["device_reports"]) {
    sources[d["source"]] += d["count"].get<std::int64_t>();
  }
  // The store now holds 8 reports, 4 from each run. Those of the first run are relabelled as
  // earlier, including its host record, so that the sources of this run show its own 3 and 1.
  EXPECT_EQ(sources, (std::map<std::string, std::int64_t>{
                         {"earlier_run", 4}, {"module", 3}, {"host_record", 1}}));
  // Logins are told apart in this run's events only: the earlier run's stay plain.
  std::int64_t logins = 0;
  // Each run logged in once, so the store holds two such events, yet one alone may be marked.
  for (const auto& e : second["store"]["events"]) logins += e["login"] == true ? 1 : 0;
  EXPECT_EQ(logins, 1);
  // Session numbers continue in the store, while handles start again from 1 in each process. The
  // two must not be taken for the same number.
  EXPECT_EQ(second["steps"][0]["outcome"], "library opened: session 2, handle 1");
}

TEST(SimRun, BurstDeliversExactlyWhatItFiredAndShowsNoProgressWithoutATerminal) {
  // A small burst, and a few thousand events from more host threads than cores on a CI machine.
  for (const auto& [events, threads] : {std::pair{400, 4}, std::pair{3000, 8}}) {
    TempDir dir;
    const SimResult run = RunSim({"--burst", std::to_string(events), "--threads",
                                  std::to_string(threads), "--json", "--run-dir", RunDir(dir)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Stderr is captured here and is not a terminal, so the progress line must not be drawn. Any
    // other message would fail this too.
    EXPECT_EQ(run.err, "");
    const json out = json::parse(run.out);
    EXPECT_EQ(out["stored"], events);
    EXPECT_EQ(out["exact"], true);
    // Each event of a burst must have its own row. The total above could still be right if several
    // were merged into one row with a higher count, but this number would then be smaller.
    EXPECT_EQ(out["rows"], events);
    EXPECT_GT(out["transactions"].get<int>(), 0);
    // Every worker ran, on its own thread or on its caller, and none failed.
    const json& workers = out["workers"];
    EXPECT_EQ(workers["started"], events);
    // The split between the three ways depends on the machine and the load, so just their sum is
    // fixed. A worker that ran in none of them, or was counted twice, breaks it.
    EXPECT_EQ(workers["on_own_thread"].get<int>() + workers["on_caller_at_limit"].get<int>() +
                  workers["on_caller_refused"].get<int>(),
              events);
    EXPECT_EQ(out["failed"],
              (json{{"module_out_of_memory", 0}, {"module_other_exception", 0}, {"library", 0}}));
    EXPECT_EQ(out["missing"], 0);
  }
}

TEST(SimRun, BurstShowsItsProgressOnATerminal) {
  TempDir dir;
  SimOptions terminal;
  // Asks the helper to give the child a pseudo-terminal for stderr, because progress is drawn just
  // when stderr is a terminal.
  terminal.stderrIsTerminal = true;
  const SimResult run =
      RunSim({"--burst", "300", "--threads", "3", "--run-dir", RunDir(dir)}, terminal);
  if (run.exitCode == kCouldNotStart) {
    GTEST_SKIP() << "no terminal can be handed to numora-sim here (Windows has no pseudo-terminal "
                    "for a child)";
  }
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The last drawing of the line, after every event was delivered.
  EXPECT_NE(run.err.find("\r  100% delivered (300/300), "), std::string::npos) << run.err;
  // At the end nothing may be pending: all 300 are fired and no worker is left. The estimate in
  // front of it varies and is not checked.
  EXPECT_NE(run.err.find(" s left; fired 300, 0 workers running"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("store holds      300 events of this session: exactly as fired"),
            std::string::npos);
}

TEST(SimRun, CtrlCInABurstStopsTheSendersAndSaysWhatWasDelivered) {
  TempDir dir;
  const fs::path database = fs::path(RunDir(dir)) / "data" / "gndd-statistics.db";
  // Started with SimProcess instead of RunSim, since the test has to act while the child is
  // running. The count is the largest that --burst accepts, to leave plenty of time for the
  // interrupt.
  SimProcess sim({"--burst", "10000000", "--threads", "4", "--run-dir", RunDir(dir)});
  // The store exists once the library is open, which is after Ctrl-C is taken over; far
  // fewer than ten million events are sent by then.
  for (int i = 0; i < 6000 && !fs::exists(database); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(database));
  if (!sim.Interrupt()) GTEST_SKIP() << "a test cannot send one child a Ctrl-C here";
  const SimResult run = sim.Wait();

  // 130 is the shell convention for a program ended by Ctrl-C: 128 plus 2, the number of SIGINT.
  EXPECT_EQ(run.exitCode, 130) << run.err;
  EXPECT_NE(run.err.find("numora-sim: interrupted after "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" of 10000000 events were sent; every worker finished\n"),
            std::string::npos)
      << run.err;
  // Stopping early may leave events unsent, but not lose any that were sent: the store has to hold
  // as many as the senders got through.
  EXPECT_NE(run.err.find(", all that were sent\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("database         " + database.string() + "\n"), std::string::npos)
      << run.err;
  // An interrupted burst reports on stderr alone, so nobody reading stdout can take a partial
  // result for a finished one.
  EXPECT_EQ(run.out, "");
}

#if defined(_WIN32)
// scripts/run-windows says where Wine's drive Z: is on Linux; the commands to paste into the
// Linux shell then name the Linux path (a Windows one would make sqlite3 a new empty file).
TEST(SimRun, UnderWineTheCommandsToPasteNameTheLinuxPath) {
  // The folder lies outside TempDir because the test needs a path on drive Z:. The clock's count
  // in the name keeps repeated runs from meeting in the same folder.
  const std::string name =
      "numora-sim-linux-paths-" +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  const fs::path run = fs::path("Z:\\tmp") / name;
  // The child inherits the environment, so the variable has to be set before RunSim. It is reset
  // straight after the run, so that later tests do not see it.
  ASSERT_EQ(_putenv_s("NUMORA_SIM_WINE_DRIVE_Z", "/"), 0);
  const SimResult played = RunSim({"--run-dir", run.string()});
  _putenv_s("NUMORA_SIM_WINE_DRIVE_Z", "");
  std::error_code ec;
  // Removal comes before the first ASSERT, which would return from the test and leave the folder
  // behind. The error_code form keeps a failed removal from throwing.
  fs::remove_all(run, ec);

  ASSERT_EQ(played.exitCode, 0) << played.err;
  // With drive Z: standing for "/", the path Z:\tmp\name becomes /tmp/name. The report must show
  // the Windows path for the database and this one in the commands.
  const std::string onLinux = "/tmp/" + name + "/data";
  for (const std::string& line : {
           "\nThe database is " + run.string() + "\\data\\gndd-statistics.db\n",
           "\n  on Linux:      " + onLinux + "/gndd-statistics.db\n",
           "\n  open it:       sqlite3 '" + onLinux + "/gndd-statistics.db'",
           "\n  upload batches " + onLinux + "/gndd-outbox\n",
           " report '" + onLinux + "'\n",
       }) {
    EXPECT_NE(played.out.find(line), std::string::npos) << "missing:\n"
                                                        << line << "\nin:\n"
                                                        << played.out;
  }
}
#endif

TEST(SimRun, HelpListsTheExitCodesAndVersionNamesTheProgram) {
  const SimResult help = RunSim({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Exit codes:\n  0  done\n  1  the run failed"), std::string::npos);
  EXPECT_NE(help.out.find("2  bad input"), std::string::npos);
  const SimResult version = RunSim({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // rfind with position 0 succeeds just when the text starts with the prefix. The version itself
  // is left open, so a release needs no change here.
  EXPECT_EQ(version.out.rfind("numora-sim ", 0), 0u) << version.out;
}

}  // namespace

// numora-sim as a user runs it: a child process playing a scenario against the real module,
// host framework and statistics library, judged by its exit code, its JSON and text
// reports, and what it leaves on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "numora_testing/temp_dir.h"
#include "scenario_loader.h"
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

json RunJson(std::vector<std::string> args) {
  const SimResult run = RunSim(args);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return json::parse(run.out, nullptr, /*allow_exceptions=*/false);
}

// The event groups of one event ID, as {identity or "(no phone)": count}.
std::map<std::string, std::int64_t> EventsOf(const json& store, const std::string& eventId) {
  std::map<std::string, std::int64_t> counts;
  for (const auto& e : store["events"]) {
    if (e["event_id"] != eventId) continue;
    counts[e["has_record"].get<bool>() ? e["imei"].get<std::string>() : "(no phone)"] +=
        e["count"].get<std::int64_t>();
  }
  return counts;
}

std::string Example(const std::string& name) { return std::string(EXAMPLES_DIR) + "/" + name; }

std::string RunDir(const TempDir& dir) { return (dir.path() / "run").string(); }

// Every path below `dir`, to see what a run left behind.
std::set<std::string> Tree(const fs::path& dir) {
  std::set<std::string> paths;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    paths.insert(fs::relative(it->path(), dir).string());
  }
  return paths;
}

// What a step must have come to: its result, and a part of its outcome text.
struct ExpectedStep {
  const char* result;
  const char* says;
};

void ExpectSteps(const json& out, const std::vector<ExpectedStep>& expected) {
  ASSERT_EQ(out["steps"].size(), expected.size()) << out["steps"].dump(1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const json& step = out["steps"][i];
    EXPECT_EQ(step["number"], i + 1);
    EXPECT_EQ(step["result"], expected[i].result) << "step " << i + 1 << ": " << step.dump();
    EXPECT_NE(step["outcome"].get<std::string>().find(expected[i].says), std::string::npos)
        << "step " << i + 1 << ": " << step["outcome"];
  }
}

void ExpectSummary(const json& out, std::size_t steps, std::int64_t recorded, std::int64_t dropped,
                   std::int64_t uploads, std::int64_t warnings) {
  EXPECT_EQ(out["summary"], (json{{"steps", steps},
                                  {"calls_recorded", recorded},
                                  {"calls_dropped", dropped},
                                  {"uploads", uploads},
                                  {"warnings", warnings}}));
}

TEST(SimRun, DefaultScenarioReportsWhatTheStoreHolds) {
  TempDir dir;
  const json out = RunJson({"--json", "--run-dir", RunDir(dir)});
  ASSERT_FALSE(out.is_discarded());
  EXPECT_EQ(out["format"], 1);
  EXPECT_EQ(out["steps_completed"], true);
  const json& store = out["store"];
  ASSERT_TRUE(store.is_object()) << out.dump(2);
  EXPECT_EQ(store["integrity"], "ok");
  EXPECT_EQ(store["database"], (dir.path() / "run" / "data" / "gndd-statistics.db").string());
  ASSERT_EQ(store["sessions"].size(), 1u);
  EXPECT_EQ(store["sessions"][0]["channel_id"], "1207");  // the registry's, cleaned
  EXPECT_EQ(store["sessions"][0]["level"], 255);

  // One report per phone from its first successful load, one from the host's own record:
  // the phone reported twice is so only because the host passed its record through.
  std::map<std::pair<std::string, std::string>, std::int64_t> reports;
  for (const auto& d : store["device_reports"]) {
    reports[{d["imei"], d["source"]}] += d["count"].get<std::int64_t>();
  }
  const std::map<std::pair<std::string, std::string>, std::int64_t> expectedReports = {
      {{"356938035643809", "module"}, 1},
      {{"356938035643809", "host_record"}, 1},
      {{"f0989d1a2b3c", "module"}, 1},
      {{"", "module"}, 1}};
  EXPECT_EQ(reports, expectedReports);

  // Events follow the current phone, or the phone named in the call.
  EXPECT_EQ(EventsOf(store, "1001"),
            (std::map<std::string, std::int64_t>{{"356938035643809", 1}, {"f0989d1a2b3c", 1}}));
  EXPECT_EQ(EventsOf(store, "2003"), (std::map<std::string, std::int64_t>{{"356938035643809", 2}}));
  EXPECT_EQ(EventsOf(store, "1002"), (std::map<std::string, std::int64_t>{{"", 1}}));
  EXPECT_EQ(EventsOf(store, "1003"), (std::map<std::string, std::int64_t>{{"f0989d1a2b3c", 2}}));
  // The login is told apart from function events, and every event carries its code.
  for (const auto& e : store["events"]) {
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
  EXPECT_EQ(store["counts"]["unposted"], 1);
  ASSERT_EQ(store["batches"].size(), 1u);
  EXPECT_TRUE(
      fs::exists(dir.path() / "run" / "data" / "gndd-outbox" / store["batches"][0]["file"]));
  ASSERT_EQ(store["data_files"].size(), 1u);
  EXPECT_EQ(store["data_files"][0]["status"], "present");
  // SHA-256 of the data file, "session=morning\nfunctions=12\n", worked out apart.
  EXPECT_EQ(store["data_files"][0]["sha256"],
            "dc50d43d5cd02048915eb4e38aaaccfc059c57081b2bc31ee111d50e1333e019");
  EXPECT_TRUE(store["library_diagnostics"].empty());
}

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
  EXPECT_EQ(out["steps"][13]["host_log"],
            (json{"Numora::GetIMEIInfo Unknow OS type.",
                  "SendDeviceEvent imei is empty. deviceID:HWP40-77889900"}));
  EXPECT_EQ(out["steps"][17]["gained"]["events"], 2);
  ExpectSummary(out, 21, 19, 0, 1, 3);
}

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
    EXPECT_NE(run.out.find(line), std::string::npos) << "missing:\n"
                                                     << line << "\nin:\n"
                                                     << run.out;
  }
  // The lines that steps showed are not listed again, and the summary comes last.
  EXPECT_EQ(run.out.find("\nHost debug log"), std::string::npos);
  const std::string summary =
      "\nSummary: 21 steps, 19 calls recorded, 0 calls dropped, 1 upload, 3 warnings\n";
  ASSERT_GE(run.out.size(), summary.size());
  EXPECT_EQ(run.out.substr(run.out.size() - summary.size()), summary);
}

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
  EXPECT_EQ(out["steps"][1]["library_diagnostics"].size(), 1u);
  ExpectSummary(out, 20, 14, 3, 1, 3);

  const json& store = out["store"];
  // Before Start: the forced upload and the direct delivery reach the library with handle 0
  // while no store is open, so they are not recorded and the library says so.
  const std::vector<std::string> diagnostics = store["library_diagnostics"];
  ASSERT_EQ(diagnostics.size(), 2u);
  for (const std::string& line : diagnostics) {
    EXPECT_NE(line.find("handle 0 names no session and no store is open"), std::string::npos);
  }
  // After Start: the pass-throughs with handle 0 and 4242 are kept without a session.
  EXPECT_EQ(store["counts"]["without_session"], 2);
  EXPECT_EQ(EventsOf(store, "2002"), (std::map<std::string, std::int64_t>{{"(no phone)", 1}}));
  EXPECT_EQ(EventsOf(store, "2001"), (std::map<std::string, std::int64_t>{{"", 1}}));
  bool rawBytes = false;
  for (const auto& e : store["events"]) rawBytes |= e["event_id"] == json({{"hex", "fffe"}});
  EXPECT_TRUE(rawBytes);
  EXPECT_EQ(store["data_files"][0]["status"], "missing");
  EXPECT_EQ(store["sessions"][0]["channel_id"], "  spaced channel  ");
  EXPECT_FALSE(store["debugger_output"].empty());
}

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
  ExpectSummary(out, 5, 0, 4, 0, 1);
  EXPECT_TRUE(out["store"].is_null());
  EXPECT_EQ(run.out.find("7B2E90C4D1F83A6E5C09B7D2E4A1F86C3D5E7A9B0C2F4E61"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "run" / "data" / "gndd-statistics.db"));
}

TEST(SimRun, EveryExamplePlaysToTheEnd) {
  for (const auto& entry : fs::directory_iterator(EXAMPLES_DIR)) {
    if (entry.path().extension() != ".json") continue;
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
  if (!sim_test::RunsAsRoot()) {
    fs::permissions(dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  } else {
    fs::permissions(dir, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    for (const auto& entry : fs::directory_iterator(dir)) {
      fs::permissions(entry.path(),
                      entry.is_directory() ? fs::perms::others_read | fs::perms::others_exec
                                           : fs::perms::others_read,
                      fs::perm_options::add);
    }
  }
  SimOptions options;
  options.asUnprivilegedUser = true;
  return options;
}

TEST(SimRun, ReportReadsAStoreWithoutWritingAndFindsTheStoreOfARunFolder) {
  TempDir dir;
  const json played = RunJson({"--json", "--run-dir", RunDir(dir)});
  const fs::path data = dir.path() / "run" / "data";
  const fs::path database = data / "gndd-statistics.db";
  const auto modified = fs::last_write_time(database);
  const auto before = Tree(dir.path());

  const json reported = RunJson({"report", data.string(), "--json"});
  EXPECT_EQ(reported["format"], 1);
  EXPECT_EQ(reported["counts"], played["store"]["counts"]);
  EXPECT_EQ(reported["events"].size(), played["store"]["events"].size());
  EXPECT_EQ(RunJson({"report", database.string(), "--json"})["counts"], reported["counts"]);
  EXPECT_EQ(RunJson({"report", RunDir(dir), "--json"})["database"], database.string());
  EXPECT_EQ(Tree(dir.path()), before) << "report left a file behind (a -wal or -shm?)";
  EXPECT_EQ(fs::last_write_time(database), modified);

  // A folder that holds run folders names the stores below it.
  const SimResult runs = RunSim({"report", dir.path().string()});
  EXPECT_EQ(runs.exitCode, 2);
  EXPECT_EQ(runs.err, "numora-sim: no store in " + dir.path().string() +
                          "; stores below it: " + data.string() + "\n");
}

TEST(SimRun, ReportWorksOnAStoreTheUserCanOnlyRead) {
  TempDir dir;
  const json played = RunJson({"--json", "--run-dir", RunDir(dir)});
  const fs::path data = dir.path() / "run" / "data";
  const auto before = Tree(dir.path());
  const SimOptions readOnly = WithoutWriteAccessTo(data);

  const SimResult run = RunSim({"report", data.string(), "--json"}, readOnly);
  if (run.exitCode == kCouldNotStart) GTEST_SKIP() << "numora-sim cannot run as user nobody here";
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(json::parse(run.out)["counts"], played["store"]["counts"]);
  EXPECT_EQ(Tree(dir.path()), before);
}

// A bad input: what to run (made in a folder of the test's own), and what stderr must say.
struct BadInput {
  const char* name;
  // Given the test's folder and the runs folder that must stay empty: the arguments, and a
  // part of the message.
  std::function<std::pair<std::vector<std::string>, std::string>(const fs::path&, const fs::path&)>
      make;
  bool unprivileged = false;
};

std::string Write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
  return file.string();
}

const BadInput kBadInputs[] = {
    {"DeepNesting",
     [](const fs::path& in, const fs::path& runs) {
       const std::string file = Write(in / "deep.json", std::string(400 * 1024, '['));
       return std::pair{std::vector<std::string>{file, "--runs-dir", runs.string()},
                        file + ":1:65: not valid JSON: nested deeper than 64 levels"};
     }},
    {"LongerThanTheLimit",
     [](const fs::path& in, const fs::path& runs) {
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
       fs::permissions(file, fs::perms::owner_write);
       return std::pair{std::vector<std::string>{file, "--runs-dir", runs.string()},
                        file + ": cannot read the file: Permission denied\n"};
     },
     /*unprivileged=*/true},
    {"ExistingRunDir",
     [](const fs::path& in, const fs::path&) {
       fs::create_directory(in / "earlier");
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
       return std::pair{std::vector<std::string>{"--burst", "5", "--runs-dir",
                                                 (in / "locked" / "runs").string()},
                        "numora-sim: cannot create " + (in / "locked" / "runs").string() +
                            ": Permission denied\n"};
     },
     /*unprivileged=*/true},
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
    {"RunsDirWithReport",
     [](const fs::path& in, const fs::path& runs) {
       return std::pair{
           std::vector<std::string>{"report", in.string(), "--runs-dir", runs.string()},
           "numora-sim: --runs-dir does nothing with report\n"};
     }},
    {"BurstOutOfRange",
     [](const fs::path&, const fs::path& runs) {
       return std::pair{std::vector<std::string>{"--burst", "0", "--runs-dir", runs.string()},
                        "--burst: Value 0 not in range 1 to 10000000"};
     }},
    {"BurstWithAScenario",
     [](const fs::path&, const fs::path& runs) {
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
       return std::pair{std::vector<std::string>{"report", in.string()},
                        "numora-sim: no store in " + in.string()};
     }},
};

class SimRefuses : public ::testing::TestWithParam<BadInput> {};

TEST_P(SimRefuses, WithExitCode2AMessageAndNothingWritten) {
  const BadInput& bad = GetParam();
  TempDir dir;
  const fs::path in = dir.path() / "in";
  const fs::path runs = dir.path() / "runs";
  fs::create_directory(in);
  const auto [args, says] = bad.make(in, runs);
  const auto before = Tree(dir.path());
  SimOptions options;
  options.asUnprivilegedUser = bad.unprivileged;

  const SimResult run = RunSim(args, options);
  if (run.exitCode == kCouldNotStart) GTEST_SKIP() << "numora-sim cannot run as user nobody here";
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_NE(run.err.find(says), std::string::npos) << "expected: " << says << "\nin: " << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Tree(dir.path()), before) << "something was written";
}

INSTANTIATE_TEST_SUITE_P(Sim, SimRefuses, ::testing::ValuesIn(kBadInputs),
                         [](const auto& info) { return std::string(info.param.name); });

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
    EXPECT_EQ(out["store"]["sessions"].size(), 1u) << out["run_dir"];
  }
  EXPECT_EQ(folders.size(), static_cast<std::size_t>(kSimulators));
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
  EXPECT_EQ(sources, (std::map<std::string, std::int64_t>{
                         {"earlier_run", 4}, {"module", 3}, {"host_record", 1}}));
  // Logins are told apart in this run's events only: the earlier run's stay plain.
  std::int64_t logins = 0;
  for (const auto& e : second["store"]["events"]) logins += e["login"] == true ? 1 : 0;
  EXPECT_EQ(logins, 1);
  EXPECT_EQ(second["steps"][0]["outcome"], "library opened: session 2, handle 1");
}

TEST(SimRun, BurstDeliversExactlyWhatItFiredAndShowsNoProgressWithoutATerminal) {
  // A small burst, and a few thousand events from more host threads than cores on a CI machine.
  for (const auto& [events, threads] : {std::pair{400, 4}, std::pair{3000, 8}}) {
    TempDir dir;
    const SimResult run = RunSim({"--burst", std::to_string(events), "--threads",
                                  std::to_string(threads), "--json", "--run-dir", RunDir(dir)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const json out = json::parse(run.out);
    EXPECT_EQ(out["stored"], events);
    EXPECT_EQ(out["exact"], true);
    EXPECT_EQ(out["rows"], events);
    EXPECT_GT(out["transactions"].get<int>(), 0);
    // Every worker ran, on its own thread or on its caller, and none failed.
    const json& workers = out["workers"];
    EXPECT_EQ(workers["started"], events);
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
  EXPECT_NE(run.err.find(" s left; fired 300, 0 workers running"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("store holds      300 events of this session: exactly as fired"),
            std::string::npos);
}

TEST(SimRun, HelpListsTheExitCodesAndVersionNamesTheProgram) {
  const SimResult help = RunSim({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Exit codes:\n  0  done\n  1  the run failed"), std::string::npos);
  EXPECT_NE(help.out.find("2  bad input"), std::string::npos);
  const SimResult version = RunSim({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("numora-sim ", 0), 0u) << version.out;
}

}  // namespace

// numora-sim as a user runs it: a child process playing a scenario against the real module,
// host framework and statistics library, judged by its exit code and JSON report.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "../../stand-ins/gndd-store/src/common/sha256.h"
#include "child_process.h"
#include "store_test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;
using store_test::ChildProcess;
using store_test::TempDir;

namespace {

constexpr auto kRunTimeout = std::chrono::seconds(120);

struct SimResult {
  int exitCode = -1;
  std::string out;
};

SimResult RunSim(std::vector<std::string> args, bool withErrors = false) {
  args.insert(args.begin(), NUMORA_SIM_PATH);
  ChildProcess child(args, withErrors);
  EXPECT_TRUE(child.started());
  SimResult run;
  run.out = child.ReadAll(kRunTimeout);
  const int status = child.Wait();
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

json RunJson(std::vector<std::string> args) {
  const SimResult run = RunSim(std::move(args));
  EXPECT_EQ(run.exitCode, 0) << run.out;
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

TEST(SimRun, DefaultScenarioReportsWhatTheStoreHolds) {
  TempDir dir;
  const json out = RunJson({"--json", "--run-dir", (dir.path() / "run").string()});
  ASSERT_FALSE(out.is_discarded());
  EXPECT_EQ(out["steps_completed"], true);
  const json& store = out["store"];
  ASSERT_TRUE(store.is_object()) << out.dump(2);
  EXPECT_EQ(store["integrity"], "ok");
  EXPECT_EQ(store["database"], (dir.path() / "run" / "data" / "gndd-statistics.db").string());
  ASSERT_EQ(store["sessions"].size(), 1u);
  EXPECT_EQ(store["sessions"][0]["channel_id"], "1207");  // the registry's, cleaned
  EXPECT_EQ(store["sessions"][0]["level"], 255);

  // One report per phone from its first successful load, one from the host's own record.
  std::map<std::string, std::int64_t> reports;
  for (const auto& d : store["device_reports"])
    reports[d["imei"]] += d["count"].get<std::int64_t>();
  const std::map<std::string, std::int64_t> expectedReports = {
      {"356938035643809", 2}, {"f0989d1a2b3c", 1}, {"", 1}};
  EXPECT_EQ(reports, expectedReports);

  // Events follow the current phone, or the phone named in the call.
  EXPECT_EQ(EventsOf(store, "1001"),
            (std::map<std::string, std::int64_t>{{"356938035643809", 1}, {"f0989d1a2b3c", 1}}));
  EXPECT_EQ(EventsOf(store, "2003"), (std::map<std::string, std::int64_t>{{"356938035643809", 2}}));
  EXPECT_EQ(EventsOf(store, "1002"), (std::map<std::string, std::int64_t>{{"", 1}}));
  EXPECT_EQ(EventsOf(store, "1003"), (std::map<std::string, std::int64_t>{{"f0989d1a2b3c", 2}}));

  // The forced upload posted every row but the data file handed over at stop, after it.
  ASSERT_EQ(store["uploads"].size(), 1u);
  EXPECT_EQ(store["uploads"][0]["outcome"], "posted");
  EXPECT_EQ(store["counts"]["unposted"], 1);
  ASSERT_EQ(store["batches"].size(), 1u);
  EXPECT_TRUE(
      fs::exists(dir.path() / "run" / "data" / "gndd-outbox" / store["batches"][0]["file"]));
  ASSERT_EQ(store["data_files"].size(), 1u);
  EXPECT_EQ(store["data_files"][0]["status"], "present");
  EXPECT_EQ(store["data_files"][0]["sha256"],
            gndd_store::Sha256Hex("session=morning\nfunctions=12\n"));

  const std::vector<std::string> hostLog = out["store"]["host_log"];
  EXPECT_NE(std::find(hostLog.begin(), hostLog.end(),
                      "SendDeviceEvent imei is empty. deviceID:HWP40-77889900"),
            hostLog.end());
  EXPECT_NE(std::find(hostLog.begin(), hostLog.end(), "Numora::GetIMEIInfo Unknow OS type."),
            hostLog.end());
  EXPECT_TRUE(out["store"]["library_diagnostics"].empty());
}

TEST(SimRun, ReportCommandReadsAnExistingStoreWithoutRunningAnything) {
  TempDir dir;
  const json played = RunJson({"--json", "--run-dir", (dir.path() / "run").string()});
  const fs::path database = dir.path() / "run" / "data" / "gndd-statistics.db";
  const auto modified = fs::last_write_time(database);

  const json reported = RunJson({"report", (dir.path() / "run" / "data").string(), "--json"});
  EXPECT_EQ(reported["counts"], played["store"]["counts"]);
  EXPECT_EQ(fs::last_write_time(database), modified);
  EXPECT_EQ(RunJson({"report", database.string(), "--json"})["counts"], reported["counts"]);

  const SimResult missing = RunSim({"report", (dir.path() / "nothing-here").string()});
  EXPECT_EQ(missing.exitCode, 2);
}

TEST(SimRun, InvalidScenarioNamesThePlaceAndRunsNoStep) {
  TempDir dir;
  const fs::path scenario = dir.path() / "bad.json";
  std::ofstream(scenario) << "{\"steps\": [\n  {\"do\": \"start\"},\n  {\"do\": \"login\", "
                             "\"sate\": 1}\n]}\n";
  const fs::path runDir = dir.path() / "run";
  const SimResult run = RunSim({scenario.string(), "--run-dir", runDir.string()}, true);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, scenario.string() +
                         ":3:19: unknown field \"sate\" in step 2 (login); expected one of: do, "
                         "note, state, first, second\nnumora-sim: no step was run\n");
  EXPECT_FALSE(fs::exists(runDir)) << "something was set up for a scenario that is not valid";
}

TEST(SimRun, RefusedKeyLeavesNoStoreAndNeverShowsTheKey) {
  TempDir dir;
  const SimResult run =
      RunSim({Example("refused-key.json"), "--json", "--run-dir", (dir.path() / "run").string()});
  EXPECT_EQ(run.exitCode, 0);
  const json out = json::parse(run.out);
  EXPECT_TRUE(out["store"].is_null());
  EXPECT_EQ(run.out.find("7B2E90C4D1F83A6E5C09B7D2E4A1F86C3D5E7A9B0C2F4E61"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "run" / "data" / "gndd-statistics.db"));
}

TEST(SimRun, EveryExamplePlaysToTheEnd) {
  for (const auto& entry : fs::directory_iterator(EXAMPLES_DIR)) {
    if (entry.path().extension() != ".json") continue;
    TempDir dir;
    const json out =
        RunJson({entry.path().string(), "--json", "--run-dir", (dir.path() / "run").string()});
    EXPECT_EQ(out["steps_completed"], true) << entry.path();
  }
}

TEST(SimRun, EdgeCasesAreRecordedAsTheLibraryDocumentsThem) {
  TempDir dir;
  const json out =
      RunJson({Example("edge-cases.json"), "--json", "--run-dir", (dir.path() / "run").string()});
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

TEST(SimRun, BurstDeliversExactlyWhatItFired) {
  TempDir dir;
  const json out = RunJson(
      {"--burst", "400", "--threads", "4", "--json", "--run-dir", (dir.path() / "run").string()});
  EXPECT_EQ(out["stored"], 400);
  EXPECT_EQ(out["exact"], true);
  EXPECT_EQ(out["rows"], 400);
  EXPECT_GT(out["transactions"].get<int>(), 0);
}

TEST(SimRun, BadCommandLineIsAUsageError) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--burst", "0"},
                                               {"--threads", "x"},
                                               {"report"},
                                               {"--no-such-option"},
                                               {"a.json", "b.json"}}) {
    EXPECT_EQ(RunSim(args).exitCode, 2) << args[0];
  }
}

}  // namespace

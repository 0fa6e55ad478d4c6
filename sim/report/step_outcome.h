// What one step of a scenario made happen, told from what the store gained while it ran
// (rows by table, or their absence) and what the library and the host logged meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>  // the functions below return or fill a json
#include <ostream>
#include <string>
#include <vector>

#include "numora/host/wide_text.h"
#include "report/store_watch.h"
#include "scenario/scenario.h"

namespace numora_sim {

enum class StepResult {
  kRecorded,        // every call the step made left its row
  kPartlyRecorded,  // some did, the rest were dropped
  kDropped,         // the step's calls left no row
  kNothingSent,     // the module had nothing to send (already reported, already open, ...)
  kRefused,         // the library refused to open
  kNoLibraryCall,   // the step does not reach the library (a change of the current phone)
  kStoreUnreadable  // the store could not be read after the step
};

// The name a script sees in the JSON report ("recorded", "partly_recorded", ...).
const char* ResultName(StepResult result);

// The lines logged while a step ran.
struct StepLog {
  std::vector<std::string> libraryDiagnostics;  // at most kMaxLinesPerStep of them
  std::size_t moreDiagnostics = 0;              // and this many more
  std::vector<std::string> hostLog;
};
inline constexpr std::size_t kMaxLinesPerStep = 20;

struct StepOutcome {
  std::size_t number = 0;  // from 1
  std::string kind;
  std::string note;
  StepResult result = StepResult::kNoLibraryCall;
  std::string text;          // the outcome as a person reads it
  std::int64_t calls = 0;    // calls of the step that were to leave a row
  std::int64_t dropped = 0;  // of them, those that left none
  gndd_store::RowCounts gained;
  std::vector<gndd_store::EventCodeTotal> events;  // the events gained, grouped
  bool fromLogin = false;                          // they came from a login notification
  bool fromHostRecord = false;  // the device reports gained came from the host's own record
  // The library set the store aside as damaged and went on in a new one during the step:
  // `gained` counts the new one's rows.
  bool storeReplaced = false;
  StepLog log;
  bool firstDiagnosticInText = false;  // the library's first line is part of `text`
};

// Describes steps one after another; remembers what earlier steps did to explain why a
// later one sent nothing.
class StepDescriber {
 public:
  // `sessionHandle`: this run's session in the store after the step, 0 while the library
  // is not open.
  StepOutcome Describe(std::size_t number, const Step& step, const StoreChange& change, StepLog log,
                       std::uint32_t sessionHandle);

 private:
  std::map<WideString, std::size_t> firstLoad_;  // device -> step of its first load
};

struct RunSummary {
  std::size_t steps = 0;
  std::int64_t callsRecorded = 0;
  std::int64_t callsDropped = 0;
  std::int64_t uploads = 0;
  std::int64_t warnings = 0;  // lines of the library's diagnostics and the host's debug log
  // Of the warnings: the host's debug log, where the module notes what it makes of the
  // phones it is given (no identity, an unknown OS type); the library's diagnostics; and of
  // those, the lines that no dropped or refused call explains (outside any step, or under a
  // step whose calls all went through), which are worth a look.
  std::int64_t hostLogWarnings = 0;
  std::int64_t libraryWarnings = 0;
  std::int64_t warningsNeedingAction = 0;
};

RunSummary Summarize(const std::vector<StepOutcome>& steps);

// "  12  login               recorded: 1 event (login, state 1)", then its note and log.
void PrintStep(const StepOutcome& step, std::ostream& out);
void PrintSummary(const RunSummary& summary, std::ostream& out);

nlohmann::json StepToJson(const StepOutcome& step);
nlohmann::json SummaryToJson(const RunSummary& summary);

// "1 event", "2 events"
std::string Count(std::int64_t n, const std::string& singular, const std::string& plural);

}  // namespace numora_sim

/*
 * Turns what the store gained and what was logged during a step into a result, a sentence and call
 * counts, then adds these up over a run and prints them or writes them as JSON. Describe copies
 * the raw facts into a StepOutcome, and a visitor picks the wording by the kind of step through
 * the helper class Outcome. One StepDescriber must see the steps in the order they ran, since it
 * remembers which devices were loaded before. Summarize, PrintStep and StepToJson work from the
 * finished outcomes alone.
 */
#include "report/step_outcome.h"

#include <iomanip>
#include <nlohmann/json.hpp>

#include "gndd_store/text_json.h"
#include "numora/host/utilities.h"
#include "report/shown_text.h"

namespace numora_sim {
namespace {

using gndd_store::EventCodeTotal;
using nlohmann::json;

// Takes stored texts, beside the Shown for plain strings in shown_text.h, and names an empty one
// so that it does not vanish from the sentence.
std::string Shown(const gndd_store::Text& text) {
  return text && text->empty() ? "(empty)" : gndd_store::TextForDisplay(text);
}

// Worded to follow "on" in Group, as in "12 / click on no phone".
std::string Identity(bool hasRecord, const gndd_store::Text& imei) {
  if (!hasRecord) return "no phone";
  if (imei && imei->empty()) return "an empty identity";
  return Shown(imei);
}

std::string Group(const EventCodeTotal& group) {
  return Shown(group.eventId) + " / " + Shown(group.eventCode) + " on " +
         Identity(group.hasRecord, group.imei) + (group.sessionId ? "" : ", without a session");
}

// TextForDisplay works on UTF-8, so the host's wide text is converted first.
std::string Device(const WideString& device) {
  return gndd_store::TextForDisplay(CCodeOperation::UnicodeToUTF_8(device));
}

// Builds one outcome. When nothing was recorded, the library's first line says why, and
// else whether the library is open.
class Outcome {
 public:
  // Keeps a reference, so the StepOutcome must outlive this object and already hold its log and
  // gains. The handle is the one after the step, so a step that just opened the library counts as
  // open.
  Outcome(StepOutcome& out, std::uint32_t sessionHandle) : out_(out), open_(sessionHandle != 0) {}

  // Replaces result, text and calls but leaves `dropped` alone. Callers therefore set `dropped`
  // themselves, and add to the text only after this call.
  void Set(StepResult result, std::string text, std::int64_t calls = 0) {
    out_.result = result;
    out_.text = std::move(text);
    out_.calls = calls;
  }

  // Nothing was recorded of `calls`: says why, from the library's lines or the store.
  void Dropped(std::int64_t calls, const std::string& fallback = "nothing recorded") {
    Set(StepResult::kDropped, "dropped: " + Reason(fallback), calls);
    out_.dropped = calls;
  }

  // Has a side effect: when it returns the library's first line it marks that line as used, and
  // PrintStep then skips it. Call it only when the answer goes into the outcome's text.
  std::string Reason(const std::string& fallback) {
    if (!out_.log.libraryDiagnostics.empty()) {
      out_.firstDiagnosticInText = true;
      return gndd_store::TextForDisplay(out_.log.libraryDiagnostics.front());
    }
    return open_ ? fallback : "library not open";
  }

  // Events: all of `calls` recorded, some, or none.
  void Events(std::int64_t calls, const std::string& what) {
    // With 5 calls and 3 events gained in 2 groups, the text is "recorded: 3 of 5 events in 2
    // groups; 2 dropped: " and the reason, and `dropped` becomes 2.
    const std::int64_t recorded = out_.gained.events;
    if (recorded == 0) return Dropped(calls);
    std::string text = "recorded: " + (recorded < calls ? std::to_string(recorded) + " of " +
                                                              Count(calls, what, what + "s")
                                                        : Count(recorded, what, what + "s"));
    // A single group is spelled out, while several are only counted to keep the outcome to one
    // line.
    if (out_.events.size() == 1) {
      text += ": " + Group(out_.events.front());
    } else {
      text += " in " + std::to_string(out_.events.size()) + " groups";
    }
    // Gaining more events than calls also counts as fully recorded, so `dropped` cannot go
    // negative.
    if (recorded >= calls) return Set(StepResult::kRecorded, text, calls);
    Set(StepResult::kPartlyRecorded,
        text + "; " + std::to_string(calls - recorded) + " dropped: " + Reason("nothing recorded"),
        calls);
    out_.dropped = calls - recorded;
  }

  bool open() const { return open_; }

 private:
  StepOutcome& out_;
  bool open_;
};

}  // namespace

const char* ResultName(StepResult result) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // new one. The names are part of the JSON output, and scripts may compare them.
  switch (result) {
    case StepResult::kRecorded:
      return "recorded";
    case StepResult::kPartlyRecorded:
      return "partly_recorded";
    case StepResult::kDropped:
      return "dropped";
    case StepResult::kNothingSent:
      return "nothing_sent";
    case StepResult::kRefused:
      return "refused";
    case StepResult::kNoLibraryCall:
      return "no_library_call";
    case StepResult::kStoreUnreadable:
      return "store_unreadable";
  }
  return "unknown";
}

// Only exactly 1 takes the singular, so zero reads "0 events".
std::string Count(std::int64_t n, const std::string& singular, const std::string& plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

StepOutcome StepDescriber::Describe(std::size_t number, const Step& step, const StoreChange& change,
                                    StepLog log, std::uint32_t sessionHandle) {
  StepOutcome out;
  out.number = number;
  out.kind = step.kind;
  out.note = step.note;
  out.gained = change.gained;
  out.events = change.events;
  // The log must be in place before the visit below, because Reason reads it from the outcome.
  out.log = std::move(log);
  // Returns before the visit: without the store's rows nothing can be said about the calls.
  // `calls` and `dropped` stay 0, and the step is not remembered as a device's first load.
  if (!change.readError.empty()) {
    out.result = StepResult::kStoreUnreadable;
    out.text = "the store could not be read: " + change.readError;
    return out;
  }
  Outcome o(out, sessionHandle);

  // Has one overload per kind of step. std::visit needs a match for each alternative, so a new
  // kind does not compile until it is handled here. As a local class of a member function it may
  // use the private firstLoad_.
  struct Visitor {
    StepDescriber& self;
    const StoreChange& change;
    StepOutcome& out;
    Outcome& o;

    void operator()(const StartStep&) {
      // A new session row is looked for first, since the library is also open after a successful
      // start. Open without a new row means it was open before.
      if (!change.sessions.empty()) {
        const auto& session = change.sessions.back();
        return o.Set(StepResult::kRecorded,
                     "library opened: session " + std::to_string(session.id) + ", handle " +
                         std::to_string(session.handle),
                     1);
      }
      if (o.open()) return o.Set(StepResult::kNothingSent, "already open, nothing sent");
      // A refused opening counts as one call that was dropped.
      o.Set(StepResult::kRefused, "library not opened: " + o.Reason("no session recorded"), 1);
      out.dropped = 1;
    }
    void operator()(const StopStep&) {
      // A stop proves itself by the data file it hands over, so no such row means the call was
      // dropped.
      if (change.dataFiles.empty()) return o.Dropped(1);
      const auto& file = change.dataFiles.back();
      o.Set(StepResult::kRecorded,
            "data file handed over: " + file.status +
                (file.size ? ", " + Count(*file.size, "byte", "bytes") : std::string()),
            1);
    }
    void operator()(const DeviceChangeStep& s) {
      o.Set(StepResult::kNoLibraryCall,
            s.device.empty() ? "no current phone" : "current phone: " + Device(s.device));
    }
    // Tells a load that should have left a device record from one that had no reason to. If a
    // phone's first good load is step 3 and it loads again at step 7 without a new row, step 7
    // reads "already reported at step 3, nothing sent".
    void operator()(const LoadFinishedStep& s) {
      if (out.gained.deviceReports > 0) {
        // try_emplace keeps an earlier entry, so the map goes on naming the first step.
        if (s.result == 0) self.firstLoad_.try_emplace(s.device, out.number);
        return o.Set(StepResult::kRecorded,
                     "device record reported" +
                         std::string(out.gained.withoutSession > 0 ? " without a session" : ""),
                     1);
      }
      // A failed load is not remembered, so the next good load of the same phone is still judged
      // as its first.
      if (s.result != 0) {
        return o.Set(StepResult::kNothingSent,
                     "load failed (result " + std::to_string(s.result) + "), nothing sent");
      }
      const auto earlier = self.firstLoad_.find(s.device);
      if (earlier != self.firstLoad_.end()) {
        return o.Set(
            StepResult::kNothingSent,
            "already reported at step " + std::to_string(earlier->second) + ", nothing sent");
      }
      // Remembered although the record was dropped: a later load of this phone that leaves no row
      // is then explained by this step and not counted as another drop.
      self.firstLoad_.emplace(s.device, out.number);
      o.Dropped(1);
      // Added after Dropped, which would otherwise overwrite it.
      if (!o.open()) out.text += "; the phone counts as reported from now on";
    }
    void operator()(const LoginStep&) {
      // Set only when events were gained, so a dropped login does not claim any.
      out.fromLogin = out.gained.events > 0;
      o.Events(1, "login event");
    }
    void operator()(const FunctionStatisticStep& s) { o.Events(s.repeat, "event"); }
    void operator()(const NumoraFuncStep& s) { o.Events(s.repeat, "event"); }
    void operator()(const EventProcStep& s) { o.Events(s.repeat, "event"); }
    // Any upload row counts as recorded, whatever its outcome, because the call did leave its row.
    // The outcome only changes the wording, and one not listed here stays as "upload" and its
    // name.
    void operator()(const ForcePostStep&) {
      if (change.uploads.empty()) return o.Dropped(1);
      const auto& upload = change.uploads.back();
      std::string text = "upload " + upload.outcome;
      if (upload.outcome == "posted") {
        // The batch is sought among those gained in this step. If it is not there, the text stays
        // "upload posted".
        for (const auto& batch : change.batches) {
          if (upload.batchId && batch.id == *upload.batchId) {
            text += ": " + Count(batch.rowCount, "row", "rows") + " in " + batch.fileName;
          }
        }
      } else if (upload.outcome == "empty") {
        text = "upload recorded, nothing new to post";
      } else if (upload.outcome == "no_session") {
        text = "upload recorded without a session (handle " + std::to_string(upload.handle) + ")";
      }
      o.Set(StepResult::kRecorded, text, 1);
    }
    void operator()(const PassThroughStep& s) {
      if (out.gained.deviceReports == 0) return o.Dropped(1);
      out.fromHostRecord = true;
      o.Set(StepResult::kRecorded,
            std::string(s.record ? "host's record" : "null record") + " reported" +
                (out.gained.withoutSession > 0 ? " without a session" : ""),
            1);
    }
  };
  // Must come before the note about a replaced store, since the overloads set the text afresh.
  std::visit(Visitor{*this, change, out, o}, step.action);
  out.storeReplaced = change.storeReplaced;
  if (change.storeReplaced) {
    out.text +=
        "; the store before this step was set aside (see the library's line), and "
        "what is counted is in the new one";
  }
  return out;
}

// Adds up the outcomes of a run. Each gained row of the five tables counts as a recorded call.
// Batches and the without-session count are left out of that sum.
RunSummary Summarize(const std::vector<StepOutcome>& steps) {
  RunSummary summary;
  summary.steps = steps.size();
  for (const StepOutcome& step : steps) {
    const auto& g = step.gained;
    summary.callsRecorded += g.sessions + g.deviceReports + g.events + g.dataFiles + g.uploads;
    summary.callsDropped += step.dropped;
    summary.uploads += g.uploads;
    // Lines beyond the kept ones count too: 20 kept and 5 more make 25 warnings.
    const auto library =
        static_cast<std::int64_t>(step.log.libraryDiagnostics.size() + step.log.moreDiagnostics);
    const auto hostLog = static_cast<std::int64_t>(step.log.hostLog.size());
    summary.warnings += library + hostLog;
    summary.hostLogWarnings += hostLog;
    summary.libraryWarnings += library;
    // For these results the library's lines are taken as the reason for the failure. Two lines
    // under a recorded step therefore add 2 to warningsNeedingAction, and the same lines under a
    // dropped step add none. Host log lines never add to it.
    const bool explained =
        step.result == StepResult::kDropped || step.result == StepResult::kPartlyRecorded ||
        step.result == StepResult::kRefused || step.result == StepResult::kStoreUnreadable;
    if (!explained) summary.warningsNeedingAction += library;
  }
  return summary;
}

void PrintStep(const StepOutcome& step, std::ostream& out) {
  // std::setw holds for the next item only, but std::left stays on the stream, so std::right puts
  // it back for the next step number.
  out << "  " << std::setw(3) << step.number << "  " << std::left << std::setw(20) << step.kind
      << std::right << ShownLines(step.text) << "\n";
  // As wide as the columns above: 2 + 3 + 2 + 20 = 27, so notes and log lines start under the
  // outcome text.
  const std::string indent(27, ' ');
  if (!step.note.empty())
    out << indent << "note: " << gndd_store::TextForDisplay(step.note) << "\n";
  const auto& lines = step.log.libraryDiagnostics;
  // Starts at the second line when the first already stands in the outcome text, so that it is not
  // shown twice.
  for (std::size_t i = step.firstDiagnosticInText ? 1 : 0; i < lines.size(); ++i) {
    out << indent << "library: " << gndd_store::TextForDisplay(lines[i]) << "\n";
  }
  if (step.log.moreDiagnostics > 0) {
    out << indent << "library: "
        << Count(static_cast<std::int64_t>(step.log.moreDiagnostics), "more line", "more lines")
        << "\n";
  }
  for (const std::string& line : step.log.hostLog) {
    out << indent << "host log: " << gndd_store::TextForDisplay(line) << "\n";
  }
}

void PrintSummary(const RunSummary& s, std::ostream& out) {
  out << "Summary: " << Count(static_cast<std::int64_t>(s.steps), "step", "steps") << ", "
      << Count(s.callsRecorded, "call recorded", "calls recorded") << ", "
      << Count(s.callsDropped, "call dropped", "calls dropped") << ", "
      << Count(s.uploads, "upload", "uploads") << ", " << Count(s.warnings, "warning", "warnings")
      << "\n";
  // Past this point at least one part exists, because warnings is the sum of the two counts tested
  // below. parts.front() relies on that.
  if (s.warnings == 0) return;
  std::vector<std::string> parts;
  if (s.hostLogWarnings > 0) {
    parts.push_back(Count(s.hostLogWarnings, "line", "lines") +
                    " of the host's debug log, where the module notes what it makes of the phones "
                    "it is given");
  }
  if (s.libraryWarnings > 0) {
    parts.push_back(Count(s.libraryWarnings, "line", "lines") +
                    " of the library's diagnostics, which say why calls were dropped");
  }
  out << "  warnings: " << parts.front() << (parts.size() > 1 ? "; " + parts.back() : "") << "\n";
  // Judged by the library's lines alone, so a run with nothing but host log lines also ends here.
  if (s.warningsNeedingAction == 0) {
    out << "  none needs action: each is shown under the step it explains\n";
  } else {
    out << "  " << Count(s.warningsNeedingAction, "line", "lines")
        << " of the library's came with no dropped call to explain them (see above): worth a "
           "look\n";
  }
}

// Writes the library's kept lines in full, including the first one that PrintStep may leave out,
// so a script need not search "outcome" for it. An empty note becomes null.
json StepToJson(const StepOutcome& step) {
  const auto texts = [](const std::vector<std::string>& lines) {
    json array = json::array();
    for (const std::string& line : lines) array.push_back(gndd_store::TextToJson(line));
    return array;
  };
  const auto& g = step.gained;
  return json{{"number", step.number},
              {"do", step.kind},
              {"note", step.note.empty() ? json(nullptr) : json(step.note)},
              {"result", ResultName(step.result)},
              {"outcome", step.text},
              {"calls", step.calls},
              {"dropped", step.dropped},
              {"gained",
               {{"sessions", g.sessions},
                {"device_reports", g.deviceReports},
                {"events", g.events},
                {"data_files", g.dataFiles},
                {"uploads", g.uploads},
                {"batches", g.batches},
                {"without_session", g.withoutSession}}},
              {"library_diagnostics", texts(step.log.libraryDiagnostics)},
              {"more_library_diagnostics", step.log.moreDiagnostics},
              {"host_log", texts(step.log.hostLog)}};
}

// As Summarize fills them, the host log and library counts add up to "warnings", and
// "warnings_needing_action" is a part of the library count, not a further one.
json SummaryToJson(const RunSummary& s) {
  return json{{"steps", s.steps},
              {"calls_recorded", s.callsRecorded},
              {"calls_dropped", s.callsDropped},
              {"uploads", s.uploads},
              {"warnings", s.warnings},
              {"host_log_warnings", s.hostLogWarnings},
              {"library_warnings", s.libraryWarnings},
              {"warnings_needing_action", s.warningsNeedingAction}};
}

}  // namespace numora_sim

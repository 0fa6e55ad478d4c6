// A step's outcome follows from what the store gained and what the library logged, whatever
// the step asked for.
#include "report/step_outcome.h"

#include <gtest/gtest.h>

using namespace numora_sim;

namespace {

// Feeds hand-made steps, store changes and logs to a StepDescriber and checks the result, call
// counts and text it returns. A describer remembers earlier Describe calls, so a test that needs a
// clean start builds a new one. Summarize is checked on outcomes filled in by hand.
Step MakeStep(const char* kind, StepAction action) {
  Step step;
  step.kind = kind;
  step.action = std::move(action);
  return step;
}

// The gained events form one group whose count carries the number. With 0 there is no group, as
// when a step stored nothing.
StoreChange EventsGained(std::int64_t events) {
  StoreChange change;
  change.gained.events = events;
  gndd_store::EventCodeTotal group;
  group.sessionId = 1;
  group.eventId = "1001";
  group.eventCode = std::string(200, 'x');
  group.hasRecord = false;
  group.count = events;
  if (events > 0) change.events.push_back(group);
  return change;
}

TEST(StepOutcome, EventStepsCountWhatTheStoreGainedAgainstTheCallsMade) {
  const Step three =
      MakeStep("function_statistic", FunctionStatisticStep{"1001", "c", WIDE_TEXT(""), 3});
  // Gained and dropped add up to the step's 3 calls: 2 gained leaves 1 dropped. The last three
  // cases gain nothing and differ in the reason: a diagnostic is quoted, session 0 reads as not
  // open, and an open session without diagnostics gets the general text.
  const struct {
    std::int64_t gained;
    std::vector<std::string> diagnostics;
    std::uint32_t session;
    StepResult result;
    std::int64_t dropped;
    std::string startsWith;
  } cases[] = {
      {3, {}, 1, StepResult::kRecorded, 0, "recorded: 3 events: 1001 / xxx"},
      {2,
       {"EventCount: the text is too long; the call is not recorded"},
       1,
       StepResult::kPartlyRecorded,
       1,
       "recorded: 2 of 3 events: 1001 / "},
      {0,
       {"EventCount: the text is too long; the call is not recorded"},
       1,
       StepResult::kDropped,
       3,
       "dropped: EventCount: the text is too long"},
      {0, {}, 0, StepResult::kDropped, 3, "dropped: library not open"},
      {0, {}, 1, StepResult::kDropped, 3, "dropped: nothing recorded"},
  };
  for (const auto& c : cases) {
    StepLog log;
    log.libraryDiagnostics = c.diagnostics;
    StepDescriber describer;
    const StepOutcome out = describer.Describe(4, three, EventsGained(c.gained), log, c.session);
    EXPECT_EQ(out.result, c.result) << out.text;
    EXPECT_EQ(out.calls, 3);
    EXPECT_EQ(out.dropped, c.dropped) << out.text;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(out.text.rfind(c.startsWith, 0), 0u) << out.text;
    if (c.result == StepResult::kPartlyRecorded) {
      EXPECT_NE(out.text.find("; 1 dropped: EventCount: the text is too long"), std::string::npos);
    }
  }
}

TEST(StepOutcome, ASecondLoadOfAPhoneSendsNothingAndSaysWhereItWasReported) {
  StepDescriber describer;
  const Step load = MakeStep("load_finished", LoadFinishedStep{WIDE_TEXT("P1"), 0});
  StoreChange reported;
  reported.gained.deviceReports = 1;
  EXPECT_EQ(describer.Describe(3, load, reported, {}, 1).text, "device record reported");
  // The change is as empty as a drop's, but the same describer saw this phone at step 3, so no
  // call is expected and none counts as dropped.
  const StepOutcome again = describer.Describe(9, load, {}, {}, 1);
  EXPECT_EQ(again.result, StepResult::kNothingSent);
  EXPECT_EQ(again.text, "already reported at step 3, nothing sent");
  EXPECT_EQ(again.calls, 0);

  // Before Start the module marks the phone all the same: its later load sends nothing.
  StepDescriber early;
  const StepOutcome dropped = early.Describe(1, load, {}, {}, 0);
  EXPECT_EQ(dropped.text, "dropped: library not open; the phone counts as reported from now on");
  EXPECT_EQ(early.Describe(5, load, {}, {}, 1).text, "already reported at step 1, nothing sent");
}

TEST(StepOutcome, SummaryCountsRowsDropsUploadsAndWarnings) {
  std::vector<StepOutcome> steps(3);
  steps[0].gained.sessions = 1;
  steps[1].gained.events = 2;
  steps[1].dropped = 1;
  steps[1].log.libraryDiagnostics = {"one"};
  steps[1].log.moreDiagnostics = 4;
  steps[2].gained.uploads = 1;
  steps[2].log.hostLog = {"host line"};
  const RunSummary s = Summarize(steps);
  EXPECT_EQ(s.steps, 3u);
  // One session, two events and one upload, each from a different step.
  EXPECT_EQ(s.callsRecorded, 4);
  EXPECT_EQ(s.callsDropped, 1);
  EXPECT_EQ(s.uploads, 1);
  // Step 1 gives its one listed line plus the 4 in moreDiagnostics, and step 2 its one host line.
  EXPECT_EQ(s.warnings, 6);
}

}  // namespace

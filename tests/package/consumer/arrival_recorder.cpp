// The recording statistics library keeps every call it was given.
#include "arrival.h"
#include "gndd_recorder/recorder.h"

std::vector<ArrivedEvent> ArrivedEvents(Numora&, const std::filesystem::path&, std::string& why) {
  std::vector<ArrivedEvent> events;
  for (const auto& call : gndd_recorder::CallsOf(gndd_recorder::CallKind::kEventCount)) {
    events.push_back({call.eventId.value_or(""), call.eventCode.value_or("")});
  }
  if (events.empty()) why = "the recording library holds no event";
  return events;
}

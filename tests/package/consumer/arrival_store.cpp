// The store's statistics library: a forced upload writes every event it holds to a batch
// file in the data directory, one JSON object a line.
#include <fstream>

#include "arrival.h"
#include "gndd_store/layout.h"

namespace {

// The text value of "key" in a one-line JSON object, for plain texts without escapes.
std::string TextField(const std::string& line, const std::string& key) {
  const std::string opening = "\"" + key + "\":\"";
  const auto start = line.find(opening);
  if (start == std::string::npos) return {};
  const auto from = start + opening.size();
  const auto end = line.find('"', from);
  return end == std::string::npos ? std::string() : line.substr(from, end - from);
}

}  // namespace

std::vector<ArrivedEvent> ArrivedEvents(Numora& numora, const std::filesystem::path& dataDir,
                                        std::string& why) {
  numora.ForcePostDataProc(1);
  std::vector<ArrivedEvent> events;
  std::error_code error;
  const auto outbox = gndd_store::OutboxPath(dataDir);
  for (const auto& entry : std::filesystem::directory_iterator(outbox, error)) {
    std::ifstream batch(entry.path());
    for (std::string line; std::getline(batch, line);) {
      if (TextField(line, "kind") != "event") continue;
      events.push_back({TextField(line, "event_id"), TextField(line, "event_code")});
    }
  }
  if (error) why = "cannot read " + outbox.string() + ": " + error.message();
  if (events.empty() && why.empty()) why = "no event in the upload batches of " + outbox.string();
  return events;
}

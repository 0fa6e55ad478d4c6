// The store's statistics library: a forced upload writes every event it holds to a batch
// file in the data directory. The consumer reads the events back with what it has (no JSON
// library): format 2's rows are arrays whose values the header's "columns" names, format 1's
// rows objects.
#include <fstream>
#include <string_view>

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

// The elements of the JSON array that starts at `from`, each as its text, quotes kept.
std::vector<std::string> Elements(const std::string& text, std::size_t from) {
  std::vector<std::string> elements;
  if (from >= text.size() || text[from] != '[') return elements;
  int depth = 0;
  bool inString = false;
  std::size_t start = from + 1;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == '}') && --depth == 0) {
      elements.push_back(text.substr(start, i - start));
      break;
    } else if (c == ',' && depth == 1) {
      elements.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return elements;
}

std::string Unquoted(const std::string& element) {
  return element.size() >= 2 && element.front() == '"' ? element.substr(1, element.size() - 2)
                                                       : std::string();
}

void ReadBatch(std::istream& batch, std::vector<ArrivedEvent>& events) {
  std::string header;
  if (!std::getline(batch, header)) return;
  const auto columns = header.find("\"event\":[");
  const bool arrays = header.find("\"format\":2") != std::string::npos && columns != header.npos;
  std::size_t idAt = 0, codeAt = 0;
  if (arrays) {
    const auto names = Elements(header, columns + std::string_view("\"event\":").size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (Unquoted(names[i]) == "event_id") idAt = i + 1;
      if (Unquoted(names[i]) == "event_code") codeAt = i + 1;
    }
  }
  for (std::string line; std::getline(batch, line);) {
    if (!arrays) {
      if (TextField(line, "kind") != "event") continue;
      events.push_back({TextField(line, "event_id"), TextField(line, "event_code")});
      continue;
    }
    const auto values = Elements(line, 0);
    if (values.empty() || Unquoted(values[0]) != "event") continue;
    if (idAt == 0 || codeAt == 0 || idAt >= values.size() || codeAt >= values.size()) continue;
    events.push_back({Unquoted(values[idAt]), Unquoted(values[codeAt])});
  }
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
    ReadBatch(batch, events);
  }
  if (error) why = "cannot read " + outbox.string() + ": " + error.message();
  if (events.empty() && why.empty()) why = "no event in the upload batches of " + outbox.string();
  return events;
}

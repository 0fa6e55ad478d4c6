// The simulator's scenario loader: whatever bytes, it loads them or gives one located error.
// It rejects as JSON exactly what nlohmann's own parser rejects, at the same place, plus the
// duplicate keys it forbids itself and nesting deeper than its limit, at the first container
// past the limit; every line:column it reports lies in the input; an error
// of its own rules points at the start of a value or key; a loaded scenario has the steps
// and phones of the document, each step placed at its own '{'.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "scenario/json_positions.h"
#include "scenario/scenario_loader.h"
#include "support/check.h"

namespace {

using nlohmann::json;

constexpr char kSource[] = "fuzz.json";
constexpr std::string_view kSyntaxPrefix = "not valid JSON: ";

// nlohmann's verdict on the same bytes, with the duplicate keys it lets through.
class Verdict final : public nlohmann::json_sax<json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    if (TooDeep()) return false;
    keys_.emplace_back(std::in_place);
    return true;
  }
  bool key(string_t& key) override {
    if (!keys_.back()->insert(key).second) duplicate = true;
    return true;
  }
  bool end_object() override {
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (TooDeep()) return false;
    keys_.emplace_back(std::nullopt);
    return true;
  }
  bool end_array() override {
    keys_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception&) override {
    errorOffset = position == 0 ? 0 : position - 1;  // the character that could not be read
    return false;
  }

  bool accepted = false;
  bool duplicate = false;  // a key repeated in its object, before any syntax error
  bool tooDeep = false;    // a container past the loader's depth limit, before any error
  std::size_t errorOffset = 0;

 private:
  // The loader stops at the first container past its limit; so does this verdict.
  bool TooDeep() {
    if (keys_.size() < numora_sim::kMaxJsonDepth) return false;
    tooDeep = !duplicate;
    return true;
  }

  std::vector<std::optional<std::set<std::string>>> keys_;
};

// Where the first container past the depth limit opens, in a text that is valid JSON up to
// there (so brackets inside strings are the only ones to skip).
std::size_t FirstTooDeep(std::string_view text) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > numora_sim::kMaxJsonDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return text.size();
}

Verdict Judge(std::string_view text) {
  Verdict verdict;
  verdict.accepted = json::sax_parse(text.data(), text.data() + text.size(), &verdict,
                                     json::input_format_t::json, /*strict=*/true);
  return verdict;
}

// The byte offset a line and column name; fails unless they lie in the text (the end of
// a line, and the end of the text, included).
std::size_t OffsetOf(std::string_view text, const numora_sim::SourcePosition& at,
                     const std::string& what) {
  FUZZ_CHECK(at.line >= 1 && at.column >= 1, what + ": line and column count from 1");
  std::size_t lineStart = 0;
  for (std::size_t line = 1; line < at.line; ++line) {
    const std::size_t newline = text.find('\n', lineStart);
    FUZZ_CHECK(newline != std::string_view::npos,
               what + ": line " + std::to_string(at.line) + " is past the end");
    lineStart = newline + 1;
  }
  const std::size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
  FUZZ_CHECK(at.column - 1 <= lineEnd - lineStart, what + ": column " + std::to_string(at.column) +
                                                       " is past the end of line " +
                                                       std::to_string(at.line));
  return lineStart + at.column - 1;
}

bool StartsValueOrKey(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return false;
  return std::string_view("{[\"-0123456789tfn").find(text[offset]) != std::string_view::npos;
}

void CheckError(std::string_view text, const numora_sim::ScenarioError& error,
                const Verdict& verdict) {
  const std::string what = "error " + error.ToString();
  FUZZ_CHECK(error.source == kSource, what + ": names another source");
  const std::size_t offset = OffsetOf(text, error.at, what);
  const bool syntax = error.message.rfind(kSyntaxPrefix, 0) == 0;
  FUZZ_CHECK(error.message.size() > (syntax ? kSyntaxPrefix.size() : 0), what + ": says nothing");
  if (verdict.duplicate) {
    // The repeated key comes before anything nlohmann could not read.
    FUZZ_CHECK(syntax && error.message.find("duplicate field") != std::string::npos,
               what + ": a duplicate key is not what is reported");
    FUZZ_CHECK(text[offset] == '"', what + ": does not point at the repeated key");
  } else if (verdict.tooDeep) {
    FUZZ_CHECK(syntax && error.message.find("nested deeper") != std::string::npos,
               what + ": nesting past the limit is not what is reported");
    FUZZ_CHECK_EQ(offset, FirstTooDeep(text), what + ": not at the first container past the limit");
  } else if (const std::size_t nul = text.find('\0');
             nul != std::string_view::npos && (verdict.accepted || verdict.errorOffset >= nul)) {
    // nlohmann stops at a NUL byte as at the end of the text; the loader refuses it there,
    // unless nlohmann found a fault before it.
    FUZZ_CHECK(syntax && error.message.find("a NUL byte") != std::string::npos,
               what + ": a NUL byte is not what is reported");
    FUZZ_CHECK_EQ(offset, nul, what + ": not at the first NUL byte");
  } else if (!verdict.accepted) {
    FUZZ_CHECK(syntax, what + ": nlohmann rejects the text, the loader blames the scenario");
    FUZZ_CHECK_EQ(offset, verdict.errorOffset, what + ": not where nlohmann stopped");
  } else {
    FUZZ_CHECK(!syntax, what + ": nlohmann accepts the text, the loader calls it invalid JSON");
    FUZZ_CHECK(StartsValueOrKey(text, offset), what + ": points at " +
                                                   numora_fuzz::Shown(text.substr(offset, 8)) +
                                                   ", not at a value or key");
  }
}

void CheckLoaded(std::string_view text, const numora_sim::Scenario& scenario,
                 const Verdict& verdict) {
  FUZZ_CHECK(verdict.accepted && !verdict.duplicate,
             "loaded a text that nlohmann rejects or that repeats a key");
  FUZZ_CHECK(text.find('\0') == std::string_view::npos, "loaded a text with a NUL byte");
  const json doc = json::parse(text);
  FUZZ_CHECK(doc.is_object() && doc.contains("steps"), "loaded a document without steps");
  const json& steps = doc["steps"];
  FUZZ_CHECK_EQ(scenario.steps.size(), steps.size(), "steps loaded");
  FUZZ_CHECK_EQ(scenario.phones.size(), doc.contains("phones") ? doc["phones"].size() : 0u,
                "phones loaded");
  std::size_t previous = 0;
  for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
    const numora_sim::Step& step = scenario.steps[i];
    const std::string what = "step " + std::to_string(i + 1);
    FUZZ_CHECK_EQ(step.kind, steps[i]["do"].get<std::string>(), what + " kind");
    const std::size_t offset = OffsetOf(text, step.at, what);
    FUZZ_CHECK(offset < text.size() && text[offset] == '{', what + ": not placed at a '{'");
    FUZZ_CHECK(i == 0 || offset > previous, what + ": placed before the step ahead of it");
    previous = offset;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto loaded = numora_sim::LoadScenarioText(text, kSource);
  const Verdict verdict = Judge(text);
  if (const auto* error = std::get_if<numora_sim::ScenarioError>(&loaded)) {
    CheckError(text, *error, verdict);
  } else {
    CheckLoaded(text, std::get<numora_sim::Scenario>(loaded), verdict);
  }
  return 0;
}

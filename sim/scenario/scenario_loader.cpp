/*
 * Turns scenario JSON into a Scenario, or into a single error for the first problem met.
 * LoadScenarioFile() reads the file and passes its text to LoadScenarioText(), which limits the
 * size, parses with positions and calls Validate(). Validate() reads host and phones before the
 * steps, because a step may name just a phone already read. JSON objects are checked and read
 * through Fields, which refuses unknown names and wrong types by throwing Invalid;
 * LoadScenarioText() catches that and makes it a ScenarioError with line and column.
 */
#include "scenario/scenario_loader.h"

#include <functional>
#include <limits>
#include <new>
#include <set>
#include <type_traits>

#include "gndd_store/text_json.h"
#include "numora/host/utilities.h"
#include "platform/file_reading.h"
#include "scenario/json_positions.h"

namespace numora_sim {
namespace {

using nlohmann::json;

constexpr int kMaxRepeat = 1'000'000;
// Inclusive: details run from 0 to 32, so there are 33 possible names.
constexpr int kMaxDetail = 32;

// Carries the first problem out of the nested checks below; never leaves this file.
struct Invalid {
  SourcePosition at;
  std::string message;
};

std::string TypeName(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    // nlohmann keeps non-negative integers as a type of their own; a message has no use for the
    // difference.
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "an integer";
    case json::value_t::number_float:
      return "a fractional number";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    // What is left from parsed text is an object; the parser yields no binary value.
    default:
      return "an object";
  }
}

std::string Join(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

// A text from the file as an error message quotes it: control characters escaped.
std::string Quoted(const std::string& text) {
  return "\"" + gndd_store::TextForDisplay(text) + "\"";
}

WideString Wide(const std::string& utf8) { return CCodeOperation::UTF_8ToUnicode(utf8); }

bool ParseHexDigits(const std::string& digits, std::uint64_t& value) {
  // Sixteen digits fill 64 bits exactly, so the sum below cannot overflow.
  if (digits.empty() || digits.size() > 16) return false;
  value = 0;
  for (const char c : digits) {
    const int digit = (c >= '0' && c <= '9')   ? c - '0'
                      : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                               : -1;
    if (digit < 0) return false;
    // "1f" gives 1, then 1 * 16 + 15 = 31. After a bad digit the output holds a partial value, so
    // callers must look at the result first.
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return true;
}

// One JSON object of the scenario: its fields are checked against the ones it may have,
// and read with the checks of their kind.
class Fields {
 public:
  Fields(const PositionedJson& doc, const std::string& pointer, std::string what,
         std::vector<std::string> allowed)
      : doc_(doc), pointer_(pointer), what_(std::move(what)) {
    // Throws a json exception, not Invalid, if nothing is at the pointer, so callers pass pointers
    // to values they know exist.
    const json& value = doc.value.at(json::json_pointer(pointer));
    if (!value.is_object()) {
      throw Invalid{doc.ValueAt(pointer), what_ + " must be an object; found " + TypeName(value)};
    }
    // Points into the document, which therefore has to outlive this object and stay unchanged.
    object_ = &value;
    for (const auto& [key, ignored] : value.items()) {
      if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
        // Points at the unknown key itself, not at its value. The members come in key order, so of
        // several unknown fields the first by name is reported.
        throw Invalid{doc.KeyAt(ChildPointer(pointer, key)),
                      "unknown field " + Quoted(key) + " in " + what_ +
                          "; expected one of: " + Join(allowed)};
      }
    }
  }

  bool Has(const std::string& key) const { return object_->contains(key); }
  const std::string& what() const { return what_; }
  std::string PointerOf(const std::string& key) const { return ChildPointer(pointer_, key); }
  const json& At(const std::string& key) const { return object_->at(key); }

  // For a value of the wrong type or range. If the key is absent, the position falls back to the
  // nearest enclosing value and the message ends in "found nothing".
  [[noreturn]] void Fail(const std::string& key, const std::string& expected) const {
    throw Invalid{doc_.ValueAt(PointerOf(key)), "\"" + key + "\" in " + what_ + " must be " +
                                                    expected + "; found " +
                                                    (Has(key) ? TypeName(At(key)) : "nothing")};
  }

  // For a value of the right type whose content is refused, where naming the type found would not
  // help.
  [[noreturn]] void Reject(const std::string& key, const std::string& message) const {
    throw Invalid{doc_.ValueAt(PointerOf(key)), "\"" + key + "\" in " + what_ + " " + message};
  }

  void Require(const std::string& key) const {
    if (!Has(key)) {
      // The field has no position of its own, so the error points at the object that lacks it.
      throw Invalid{doc_.ValueAt(pointer_), what_ + " needs the field \"" + key + "\""};
    }
  }

  // A string that the library or the host gets as a NUL-terminated text, so it may hold no
  // NUL character: it would cut the text short.
  std::string String(const std::string& key, std::string fallback = {}) const {
    std::string text = Content(key, std::move(fallback));
    if (text.find('\0') != std::string::npos) RejectNul(key);
    return text;
  }

  // A string taken as bytes (a file's content), NUL characters included.
  std::string Content(const std::string& key, std::string fallback = {}) const {
    if (!Has(key)) return fallback;
    if (!At(key).is_string()) Fail(key, "a string");
    return At(key).get<std::string>();
  }

  [[noreturn]] void RejectNul(const std::string& key) const {
    Reject(key,
           "holds a NUL character (\\u0000); texts end at their first NUL, so the rest would be "
           "lost");
  }

  bool Bool(const std::string& key, bool fallback) const {
    if (!Has(key)) return fallback;
    if (!At(key).is_boolean()) Fail(key, "true or false");
    return At(key).get<bool>();
  }

  // An integer, or a string "0x..." holding one in hex.
  std::int64_t Integer(const std::string& key, std::int64_t min, std::int64_t max,
                       std::int64_t fallback) const {
    // The fallback is returned without a range check, so callers must pass one that fits.
    if (!Has(key)) return fallback;
    const json& value = At(key);
    const std::string expected = "an integer from " + std::to_string(min) + " to " +
                                 std::to_string(max) + " (or a \"0x\" hex string)";
    std::int64_t number = 0;
    // Has to come before the signed test, which is true for unsigned numbers too.
    if (value.is_number_unsigned()) {
      const auto unsignedValue = value.get<std::uint64_t>();
      // Compared before the cast: a number above the int64 range would turn negative and get a
      // misleading check below. This relies on max not being negative.
      if (unsignedValue > static_cast<std::uint64_t>(max)) Fail(key, expected);
      number = static_cast<std::int64_t>(unsignedValue);
    } else if (value.is_number_integer()) {
      number = value.get<std::int64_t>();
    } else if (value.is_string()) {
      const std::string text = value.get<std::string>();
      std::uint64_t parsed = 0;
      // Needs at least one digit after the prefix; "0x10" is 16. Hex is read as a plain magnitude,
      // so "0xFFFFFFFF" for a signed 32-bit field is too large and not -1.
      if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') ||
          !ParseHexDigits(text.substr(2), parsed) || parsed > static_cast<std::uint64_t>(max)) {
        Fail(key, expected);
      }
      number = static_cast<std::int64_t>(parsed);
    } else {
      // Fractional numbers end here as well, even 1.0.
      Fail(key, expected);
    }
    // Catches the lower bound for each form, and the upper bound for numbers that came through the
    // signed branch.
    if (number < min || number > max) Fail(key, expected);
    return number;
  }

  std::int32_t Int32(const std::string& key, std::int32_t fallback = 0) const {
    return static_cast<std::int32_t>(Integer(key, std::numeric_limits<std::int32_t>::min(),
                                             std::numeric_limits<std::int32_t>::max(), fallback));
  }

  std::uint32_t UInt32(const std::string& key, std::uint32_t fallback = 0) const {
    return static_cast<std::uint32_t>(
        Integer(key, 0, std::numeric_limits<std::uint32_t>::max(), fallback));
  }

  // A text for the library: a string, null, or {"hex": "..."} for bytes that are not UTF-8.
  // Absent means null.
  Text TextValue(const std::string& key) const {
    // Null and "" differ: null gives no text, while an empty string gives a text of length 0.
    if (!Has(key) || At(key).is_null()) return std::nullopt;
    const json& value = At(key);
    if (value.is_string()) return String(key);
    const std::string expected = "a string, null or {\"hex\": \"...\"}";
    // The order matters: indexing a const object by a key it lacks is undefined, so contains() has
    // to come first.
    if (!value.is_object() || value.size() != 1 || !value.contains("hex") ||
        !value["hex"].is_string()) {
      Fail(key, expected);
    }
    const std::string hex = value["hex"].get<std::string>();
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      std::uint64_t byte = 0;
      // "c3a9" gives the two bytes C3 and A9. An odd length such as "abc" fails at the last digit,
      // which has no partner.
      if (i + 1 >= hex.size() || !ParseHexDigits(hex.substr(i, 2), byte)) {
        Reject(key, "has a \"hex\" text that is not pairs of hex digits: " + Quoted(hex));
      }
      if (byte == 0) {
        Reject(key, "has a zero byte in \"hex\"; a text ends at its first zero byte");
      }
      bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
  }

 private:
  const PositionedJson& doc_;
  std::string pointer_;
  std::string what_;
  const json* object_ = nullptr;
};

HostSettings ReadHost(const PositionedJson& doc) {
  HostSettings host;
  if (!doc.value.contains("host")) {
    // Without a host section the data file still gets the same default content as when just
    // data_file is left out.
    host.dataFile = "ubdg statistics data\n";
    return host;
  }
  const Fields f(doc, "/host", "\"host\"",
                 {"channel", "registry_channel", "is64", "init_param", "init_extra", "app_key",
                  "data_file", "debug_output"});
  host.channel = f.String("channel");
  // Null and an absent field mean the same here: no registry value.
  if (f.Has("registry_channel") && !f.At("registry_channel").is_null()) {
    host.registryChannel = Wide(f.String("registry_channel"));
  }
  host.is64 = f.Bool("is64", true);
  host.initParam = f.Int32("init_param");
  host.initExtra = Wide(f.String("init_extra"));
  // Unlike registry_channel, null is an error here, because String() takes strings alone.
  if (f.Has("app_key")) host.appKey = f.String("app_key");
  // Three cases: absent gives the default content, null gives no file, and a string is the content
  // itself.
  if (!f.Has("data_file")) {
    host.dataFile = "ubdg statistics data\n";
  } else if (!f.At("data_file").is_null()) {
    // Content() and not String(), as a file may hold NUL bytes.
    host.dataFile = f.Content("data_file");
  }
  host.debugOutput = f.Bool("debug_output", false);
  return host;
}

Phone ReadPhone(const PositionedJson& doc, const std::string& pointer, std::size_t number) {
  const Fields f(doc, pointer, "phone " + std::to_string(number),
                 {"id", "label", "in_cache", "os_type", "platform", "details", "wifi_mac", "flag0",
                  "flag2", "note"});
  Phone phone;
  // Required up front, because the readers below would quietly use their fallbacks for absent
  // fields.
  f.Require("id");
  f.Require("os_type");
  f.Require("platform");
  const std::string id = f.String("id");
  // An empty id is kept for "the current phone" in steps, so no phone may have it.
  if (id.empty()) f.Fail("id", "a non-empty string");
  phone.id = Wide(id);
  phone.label = f.String("label", id);
  phone.inCache = f.Bool("in_cache", true);
  phone.osType = f.Int32("os_type");
  phone.platform = f.UInt32("platform");
  phone.wifiMac = Wide(f.String("wifi_mac"));
  // The range check makes the narrowing cast lossless.
  phone.flag0 = static_cast<std::uint8_t>(f.Integer("flag0", 0, 255, 1));
  phone.flag2 = static_cast<std::uint8_t>(f.Integer("flag2", 0, 255, 1));
  // Read for its type check alone; the text is not kept.
  f.String("note");
  if (f.Has("details")) {
    std::vector<std::string> numbers;
    // These are the allowed field names, so "33" or "07" is refused as unknown, and std::stoi
    // below gets nothing but these numbers.
    for (int n = 0; n <= kMaxDetail; ++n) numbers.push_back(std::to_string(n));
    const Fields details(doc, f.PointerOf("details"),
                         "the details of phone " + std::to_string(number), numbers);
    for (const std::string& n : numbers) {
      // Details not given stay out of the map, which keeps them apart from ones given as "".
      if (details.Has(n)) phone.details[std::stoi(n)] = Wide(details.String(n));
    }
  }
  return phone;
}

HostRecord ReadRecord(const PositionedJson& doc, const std::string& pointer,
                      const std::string& what) {
  std::vector<std::string> names;
  // The slot table supplies the allowed names, so a slot added there is accepted here without a
  // change.
  for (const devinfo::Slot& slot : devinfo::kSlots) names.emplace_back(slot.name);
  const Fields f(doc, pointer, what, names);
  HostRecord r;
  devinfo::ForEachSlot(
      [&](const devinfo::Slot& slot, Text& text) { text = f.TextValue(std::string(slot.name)); },
      [&](const devinfo::Slot& slot, auto& value) {
        // The C++ type of the slot picks the range: a signed one takes -1, an unsigned one refuses
        // it. Absent numbers become 0 and absent texts null.
        if constexpr (std::is_signed_v<std::remove_reference_t<decltype(value)>>) {
          value = f.Int32(std::string(slot.name));
        } else {
          value = f.UInt32(std::string(slot.name));
        }
      },
      r);
  return r;
}

class StepReader {
 public:
  StepReader(const PositionedJson& doc, const std::vector<Phone>& phones)
      : doc_(doc), phones_(phones) {}

  Step Read(const std::string& pointer, std::size_t number) {
    const json& value = doc_.value.at(json::json_pointer(pointer));
    const std::string where = "step " + std::to_string(number);
    // Tested by hand before Fields is built, because the list of allowed fields depends on the
    // kind of step.
    if (!value.is_object() || !value.contains("do") || !value["do"].is_string()) {
      throw Invalid{
          doc_.ValueAt(pointer),
          where + " must be an object with \"do\" naming the step, one of: " + Join(Kinds())};
    }
    Step step;
    step.kind = value["do"].get<std::string>();
    step.at = doc_.ValueAt(pointer);
    const auto reader = Readers().find(step.kind);
    if (reader == Readers().end()) {
      throw Invalid{doc_.ValueAt(ChildPointer(pointer, "do")),
                    "unknown step " + Quoted(step.kind) + " in " + where +
                        "; expected one of: " + Join(Kinds())};
    }
    // These two belong to every step; the fields of the kind are added to them.
    std::vector<std::string> allowed = {"do", "note"};
    allowed.insert(allowed.end(), reader->second.fields.begin(), reader->second.fields.end());
    const Fields f(doc_, pointer, where + " (" + step.kind + ")", allowed);
    step.note = f.String("note");
    step.action = reader->second.read(*this, f);
    return step;
  }

 private:
  // Ties a step's field names to the function that reads them. A field the function uses must also
  // be listed, or Read() refuses a scenario that gives it.
  struct Kind {
    std::vector<std::string> fields;
    std::function<StepAction(StepReader&, const Fields&)> read;
  };

  static const std::map<std::string, Kind>& Readers() {
    // Built once, on first use. The map is sorted by name, so error messages list the kinds
    // alphabetically.
    static const std::map<std::string, Kind> readers = {
        {"start", {{}, [](StepReader&, const Fields&) -> StepAction { return StartStep{}; }}},
        {"stop", {{}, [](StepReader&, const Fields&) -> StepAction { return StopStep{}; }}},
        {"device_change",
         {{"device"},
          [](StepReader& r, const Fields& f) -> StepAction {
            // Device() reads an absent field as "", so this makes the scenario say outright when
            // it means the empty id.
            f.Require("device");
            return DeviceChangeStep{r.Device(f)};
          }}},
        {"load_finished",
         {{"device", "result"},
          [](StepReader& r, const Fields& f) -> StepAction {
            f.Require("device");
            return LoadFinishedStep{r.Device(f), f.Int32("result")};
          }}},
        {"login",
         {{"state", "first", "second"},
          [](StepReader&, const Fields& f) -> StepAction {
            f.Require("state");
            return LoginStep{f.Int32("state"), f.String("first"), f.String("second")};
          }}},
        {"function_statistic",
         {{"event", "code", "device", "repeat"},
          [](StepReader& r, const Fields& f) -> StepAction {
            return FunctionStatisticStep{f.TextValue("event"), f.TextValue("code"), r.Device(f),
                                         Repeat(f)};
          }}},
        {"numora_func",
         {{"func", "code", "extra", "device", "repeat"},
          [](StepReader& r, const Fields& f) -> StepAction {
            f.Require("func");
            NumoraFuncStep step{f.Int32("func"), f.TextValue("code"), std::nullopt, r.Device(f),
                                Repeat(f)};
            // Presence alone picks the four-argument form: "extra": null engages the outer
            // optional around a null text, while leaving it out selects the three-argument form.
            if (f.Has("extra")) step.extra = f.TextValue("extra");
            return step;
          }}},
        {"event_proc",
         {{"event", "data", "code", "extra", "device", "repeat"},
          [](StepReader& r, const Fields& f) -> StepAction {
            return EventProcStep{f.TextValue("event"), f.TextValue("data"), f.TextValue("code"),
                                 f.TextValue("extra"), r.Device(f),         Repeat(f)};
          }}},
        {"force_post",
         {{"value", "sync"},
          [](StepReader&, const Fields& f) -> StepAction {
            return ForcePostStep{f.Int32("value"), f.Bool("sync", false)};
          }}},
        {"pass_through",
         {{"handle", "record"},
          [](StepReader& r, const Fields& f) -> StepAction {
            PassThroughStep step;
            // Absent and "session" both leave the handle unset, which stands for the handle of
            // this run's session.
            if (f.Has("handle") &&
                !(f.At("handle").is_string() && f.At("handle").get<std::string>() == "session")) {
              // Keeps out "0x" strings, which UInt32() would take. A fractional number passes this
              // test, but UInt32() refuses it.
              if (!f.At("handle").is_number()) {
                f.Fail("handle", "\"session\" or an integer from 0 to 4294967295");
              }
              step.handle = f.UInt32("handle");
            }
            // Null or absent means a null record, while {} gives a record with null texts and zero
            // numbers.
            if (f.Has("record") && !f.At("record").is_null()) {
              step.record = ReadRecord(r.doc_, f.PointerOf("record"), "the record of " + f.what());
            }
            return step;
          }}},
    };
    return readers;
  }

  static std::vector<std::string> Kinds() {
    std::vector<std::string> kinds;
    for (const auto& [kind, ignored] : Readers()) kinds.push_back(kind);
    return kinds;
  }

  static int Repeat(const Fields& f) {
    // The upper limit fits an int, so the cast loses nothing.
    return static_cast<int>(f.Integer("repeat", 1, kMaxRepeat, 1));
  }

  // A device ID: empty, or one of the scenario's phones.
  WideString Device(const Fields& f) const {
    const std::string id = f.String("device");
    if (id.empty()) return {};
    const WideString wide = Wide(id);
    for (const Phone& phone : phones_) {
      // Ids are compared in wide form, the form in which the phones keep them.
      if (phone.id == wide) return wide;
    }
    std::vector<std::string> ids;
    for (const Phone& phone : phones_) ids.push_back(CCodeOperation::UnicodeToUTF_8(phone.id));
    // Reject() throws, so no return is needed after it. The ids are turned back to UTF-8 for the
    // message.
    f.Reject("device", "names no phone: " + Quoted(id) + "; expected \"\" (the current phone) or " +
                           (ids.empty() ? std::string("a phone listed in \"phones\"")
                                        : "one of: " + Join(ids)));
  }

  const PositionedJson& doc_;
  const std::vector<Phone>& phones_;
};

Scenario Validate(const PositionedJson& doc, const std::string& sourceName) {
  // The empty pointer is the document itself.
  const Fields top(doc, "", "the scenario", {"name", "description", "host", "phones", "steps"});
  Scenario scenario;
  // A scenario without a name goes by its source, such as the file path.
  scenario.name = top.String("name", sourceName);
  scenario.description = top.String("description");
  scenario.host = ReadHost(doc);

  if (top.Has("phones")) {
    if (!top.At("phones").is_array()) top.Fail("phones", "an array of phones");
    std::set<WideString> ids;
    for (std::size_t i = 0; i < top.At("phones").size(); ++i) {
      const std::string pointer = ChildPointer("/phones", i);
      // Messages count phones from 1 and pointers from 0: "phone 1" is /phones/0. Steps are
      // numbered the same way.
      Phone phone = ReadPhone(doc, pointer, i + 1);
      // The insert fails for an id already in the set, so the later of two equal phones is the one
      // reported.
      if (!ids.insert(phone.id).second) {
        throw Invalid{doc.ValueAt(ChildPointer(pointer, "id")),
                      "phone " + std::to_string(i + 1) + " repeats the id of an earlier phone"};
      }
      scenario.phones.push_back(std::move(phone));
    }
  }

  top.Require("steps");
  if (!top.At("steps").is_array() || top.At("steps").empty()) {
    top.Fail("steps", "a non-empty array of steps");
  }
  // Keeps a reference to the phones, so the list has to be complete by now.
  StepReader steps(doc, scenario.phones);
  for (std::size_t i = 0; i < top.At("steps").size(); ++i) {
    scenario.steps.push_back(steps.Read(ChildPointer("/steps", i), i + 1));
  }
  return scenario;
}

}  // namespace

std::string ScenarioError::ToString() const {
  if (!positioned) return source + ": " + message;
  return source + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " + message;
}

std::variant<Scenario, ScenarioError> LoadScenarioText(std::string_view text,
                                                       const std::string& sourceName) {
  try {
    // Checked before the parse, so an oversized text costs no more than a scan for its line
    // breaks.
    if (text.size() > kMaxScenarioBytes) {
      PositionedJson lines;  // only to name the place where the limit is crossed
      lines.lineStarts.push_back(0);
      // Stays within the text, which is longer than the limit. A newline as the last allowed byte
      // puts the error at column 1 of the next line.
      for (std::size_t i = 0; i < kMaxScenarioBytes; ++i) {
        if (text[i] == '\n') lines.lineStarts.push_back(i + 1);
      }
      return ScenarioError{sourceName, lines.PositionOf(kMaxScenarioBytes),
                           "the scenario is longer than " + std::to_string(kMaxScenarioBytes) +
                               " bytes (1 MiB), the most a scenario may have"};
    }
    auto parsed = ParseJsonWithPositions(text);
    if (auto* syntax = std::get_if<JsonSyntaxError>(&parsed)) {
      return ScenarioError{sourceName, syntax->at, "not valid JSON: " + syntax->message};
    }
    return Validate(std::get<PositionedJson>(parsed), sourceName);
  } catch (const Invalid& invalid) {
    return ScenarioError{sourceName, invalid.at, invalid.message};
  } catch (const std::bad_alloc&) {
    // Positioned is false here because no place in the text is to blame; ToString() then leaves
    // out line and column.
    return ScenarioError{sourceName, {}, "out of memory reading the scenario", false};
  } catch (const std::exception& error) {
    // Takes in what the json library throws, so such an exception also reaches the caller as an
    // error value.
    return ScenarioError{sourceName, {}, error.what(), false};
  }
}

std::variant<Scenario, ScenarioError> LoadScenarioFile(const std::filesystem::path& path) {
  auto read = ReadFileUpTo(path, kMaxScenarioBytes);
  if (const auto* error = std::get_if<FileReadError>(&read)) {
    // The file could not be read, so there is no line to name, just the path and the reason.
    return ScenarioError{path.string(), {}, "cannot read the file: " + error->reason, false};
  }
  return LoadScenarioText(std::get<std::string>(read), path.string());
}

}  // namespace numora_sim

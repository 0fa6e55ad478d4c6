/*
 * Parses a batch file, a header line followed by one JSON value per line, into rows that are JSON
 * objects in both formats. ReadBatchFile loads the bytes and hands them to ParseBatchFile, which
 * checks the header, walks the lines and sends those of format 2 through Rows. Rows remembers
 * device records as they pass and copies them into the rows that name them, so a record must come
 * before its first use. Failures come back as false with a reason, and the batch may then be
 * partly filled.
 */
#include "gndd_store/batch_file.h"

#include <fstream>
#include <map>
#include <new>

namespace gndd_store {
namespace {

using nlohmann::json;

bool Fail(std::string& reason, std::string why) {
  reason = std::move(why);
  return false;
}

// Format 2's rows into format 1's objects, by the columns the header names.
class Rows {
 public:
  // Keeps a reference, so the columns must outlive this object.
  explicit Rows(const json& columns) : columns_(columns) {}

  // A device record succeeds with isRow false, since it is only stored for later rows and adds
  // none to the batch.
  bool Add(const json& line, std::size_t number, BatchFile& batch, std::string& reason,
           bool& isRow) {
    const std::string where = "line " + std::to_string(number);
    isRow = false;
    if (!line.is_array() || line.empty() || !line[0].is_string()) {
      return Fail(reason, where + " is not a row of format 2");
    }
    const std::string kind = line[0].get<std::string>();
    const auto names = columns_.find(kind);
    // The line's first element is its kind, so a kind with two column names needs exactly three
    // elements.
    if (names == columns_.end() || !names->is_array() || names->size() + 1 != line.size()) {
      return Fail(reason, where + " is a row of no known kind, or of other columns");
    }
    json object = json::object();
    for (std::size_t i = 0; i < names->size(); ++i) {
      if (!(*names)[i].is_string()) return Fail(reason, "the header's columns are not names");
      object[(*names)[i].get<std::string>()] = line[i + 1];
    }
    if (kind == "device_record") {
      const auto ref = object.find("ref");
      if (ref == object.end() || !ref->is_number_integer()) {
        return Fail(reason, where + " is a device record without its number");
      }
      // The number is read before the erase, which destroys the value that ref points to.
      const std::int64_t number = ref->get<std::int64_t>();
      object.erase("ref");
      if (!records_.emplace(number, std::move(object)).second) {
        return Fail(reason, where + " gives a device record the number of an earlier one");
      }
      return true;
    }
    // A missing or null record is left as it is; any other value must be the number of a record
    // already stored.
    if (const auto record = object.find("record"); record != object.end() && !record->is_null()) {
      const auto held =
          record->is_number_integer() ? records_.find(record->get<std::int64_t>()) : records_.end();
      if (held == records_.end()) return Fail(reason, where + " names a record no line holds");
      *record = held->second;
    }
    // Set after the columns, so the kind wins over a column of the same name.
    object["kind"] = kind;
    batch.rows.push_back(std::move(object));
    isRow = true;
    return true;
  }

 private:
  const json& columns_;
  std::map<std::int64_t, json> records_;
};

}  // namespace

bool ParseBatchFile(std::string_view content, BatchFile& batch, std::string& reason) {
  batch = BatchFile{};
  try {
    if (content.empty() || content.back() != '\n') {
      return Fail(reason, "it does not end with a line end");
    }
    // The check above guarantees that this search, and each one in the loop, finds a line end.
    std::size_t end = content.find('\n');
    batch.header = json::parse(content.substr(0, end), nullptr, false);
    if (!batch.header.is_object() || batch.header.value("kind", "") != "batch") {
      return Fail(reason, "its first line is not a batch's");
    }
    const json format = batch.header.value("format", json(1));
    if (!format.is_number_integer() || (format != 1 && format != kBatchFormat)) {
      return Fail(reason, "it is of format " + format.dump() + ", which this reader does not know");
    }
    batch.format = format.get<int>();
    const json columns = batch.header.value("columns", json::object());
    Rows rows(columns);
    const std::size_t bodyStart = end + 1;
    std::uint64_t pending = 0;  // where the lines of the next row began
    bool startOpen = false;
    std::size_t number = 1;
    for (std::size_t start = bodyStart; start < content.size(); start = end + 1) {
      end = content.find('\n', start);
      ++number;
      const json line = json::parse(content.substr(start, end - start), nullptr, false);
      if (line.is_discarded())
        return Fail(reason, "line " + std::to_string(number) + " is not JSON");
      // Offsets count from the first byte after the header. Device record lines belong to the row
      // that follows them: with a record at 0 and its event at 40, the event's start is 0.
      if (!startOpen) pending = start - bodyStart;
      startOpen = true;
      bool isRow = true;
      if (batch.format == 1) {
        if (!line.is_object() || !line.contains("kind")) {
          return Fail(reason, "line " + std::to_string(number) + " is not a row of format 1");
        }
        batch.rows.push_back(line);
      } else if (!rows.Add(line, number, batch, reason, isRow)) {
        return false;
      }
      if (isRow) {
        batch.rowStarts.push_back(pending);
        startOpen = false;
      }
    }
    // A missing count becomes null, which equals no number, so the header must state it.
    const json count = batch.header.value("row_count", json());
    if (count != json(batch.rows.size())) {
      return Fail(reason, "it holds " + std::to_string(batch.rows.size()) +
                              " rows; its first line says " + count.dump());
    }
    return true;
  } catch (const std::bad_alloc&) {
    return Fail(reason, "out of memory");
  } catch (const std::exception& e) {
    return Fail(reason, e.what());
  }
}

bool ReadBatchFile(const std::filesystem::path& file, BatchFile& batch, std::string& reason) {
  try {
    // Binary mode keeps line ends untranslated, so the row starts match the file's bytes.
    std::ifstream in(file, std::ios::binary);
    if (!in) return Fail(reason, "cannot read " + file.string());
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (in.bad()) return Fail(reason, "cannot read " + file.string());
    return ParseBatchFile(content, batch, reason);
  } catch (const std::bad_alloc&) {
    return Fail(reason, "out of memory");
  }
}

}  // namespace gndd_store

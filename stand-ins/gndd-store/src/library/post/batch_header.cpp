/*
 * Pulls a few integers out of one line of JSON while the parser walks it. The reader tracks its
 * depth and the latest keys at depths 1 and 2, and each integer goes through Take(), which stores
 * it only where depth and keys match. ReadBatchHeader() checks the ranges after the parse, so a
 * header may be partly filled when it returns false.
 */
#include "batch_header.h"

#include <nlohmann/json.hpp>
#include <string>

#include "gndd_store/batch_file.h"

namespace gndd_store {
namespace {

class HeaderReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit HeaderReader(BatchHeader& header) : header_(header) {}

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t value) override { return Take(value); }
  bool number_unsigned(number_unsigned_t value) override {
    // The parser reports integers without a minus sign here. One past the int64 range turns
    // negative, which the checks in ReadBatchHeader() refuse.
    return Take(static_cast<std::int64_t>(value));
  }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    ++depth_;
    return true;
  }
  bool key(string_t& key) override {
    if (depth_ == 1) outer_ = key;
    // In {"session":{"id":7}}, outer_ is still "session" and inner_ is "id" when 7 arrives.
    inner_ = depth_ == 2 ? key : std::string();
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    // Arrays count as depth too, so the 5 in "batch_id":[5] is not taken.
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool Take(std::int64_t value) {
    if (depth_ == 1 && outer_ == "batch_id") header_.batchId = value;
    if (depth_ == 1 && outer_ == "created_at_ms") header_.createdAtMs = value;
    if (depth_ == 1 && outer_ == "row_count") header_.rowCount = value;
    if (depth_ == 1 && outer_ == "format") header_.format = value;
    if (depth_ == 2 && outer_ == "session" && inner_ == "id") header_.sessionId = value;
    return true;
  }

  BatchHeader& header_;
  int depth_ = 0;
  std::string outer_, inner_;
};

}  // namespace

bool ReadBatchHeader(std::string_view firstLine, BatchHeader& header) {
  // The other fields are not reset: a missing key fails the checks only if the caller passes a
  // header with its -1 defaults.
  header.format = 1;
  HeaderReader reader(header);
  return nlohmann::json::sax_parse(firstLine.begin(), firstLine.end(), &reader) &&
         header.batchId > 0 && header.sessionId > 0 && header.rowCount > 0 &&
         header.createdAtMs >= 0 && (header.format == 1 || header.format == kBatchFormat);
}

}  // namespace gndd_store

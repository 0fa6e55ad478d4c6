// The rows the crash test's child writes, derived from a row id alone, so that the test can
// tell a complete row from a damaged one after the child was killed.
#pragma once

#include <string>

#include "numora/host/statistics_library.h"

namespace crash_rows {

inline constexpr char kKey[] = "00112233445566778899aabbccddeeff0011223344556677";

struct Row {
  std::string id;  // "t<thread>-<index>"
  std::string data;
  std::string eventCode;
};

inline Row MakeRow(int thread, long index) {
  // Appended piece by piece: g++ 12 at -O3 takes "t" + std::string&& for an overlapping copy
  // (-Wrestrict, a false positive that fails the release build).
  std::string id = "t";
  id.append(std::to_string(thread)).append("-").append(std::to_string(index));
  return {id, "data-" + id + std::string(64, 'x'), "code-" + id};
}

// A device record whose texts all name the row.
class RecordTexts {
 public:
  explicit RecordTexts(const std::string& id)
      : imei_("imei-" + id), model_("model-" + id), mac_("mac-" + id) {
    // The model in every text slot but the identity, the spare text and the MAC.
    devinfo::ForEachSlot([&](const devinfo::Slot&, const char*& text) { text = model_.c_str(); },
                         devinfo::kSkipSlot, record_);
    record_.imei = imei_.c_str();
    record_.spareText = "";
    record_.macText = mac_.c_str();
    record_.platformCode = 1;
    record_.deviceFlag = 1;
  }
  RecordTexts(const RecordTexts&) = delete;
  RecordTexts& operator=(const RecordTexts&) = delete;
  const DevInfoRecord* get() const { return &record_; }

 private:
  std::string imei_, model_, mac_;
  DevInfoRecord record_{};
};

}  // namespace crash_rows

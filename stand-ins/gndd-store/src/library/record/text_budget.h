// Copies a call's texts within the limit of kMaxCallTextBytes (gndd_store/limits.h), all of
// the call's texts together. A text is measured only as far as the budget goes, so a huge
// text costs no more than the limit to refuse.
#pragma once

#include <cstddef>
#include <optional>

#include "gndd_store/limits.h"
#include "gndd_store/records.h"
#include "numora/host/statistics_library.h"

namespace gndd_store {

class TextBudget {
 public:
  // Each copies its text (null stays null) and charges it to the budget; false, with
  // nothing copied, when it does not fit. Throw std::bad_alloc.
  bool Copy(const char* text, Text& out);
  bool Copy(const WideChar* text, WideText& out);
  bool Copy(const DevInfoRecord* record, std::optional<DeviceRecord>& out);

 private:
  std::size_t left_ = kMaxCallTextBytes;
};

}  // namespace gndd_store

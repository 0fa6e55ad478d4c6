// Values as the store keeps them, shared by the library that writes a store and the code
// that reads one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace gndd_store {

// A narrow text exactly as the caller's bytes were; nullopt where the caller passed null.
using Text = std::optional<std::string>;
// A wide text (a path) exactly as given; nullopt where the caller passed null.
using WideText = std::optional<std::u16string>;

// All 13 slots of a device record; text slots keep null apart from empty.
struct DeviceRecord {
  Text imei;
  std::int32_t platformCode = 0;
  std::uint32_t reserved1 = 0;
  Text detail13, detail2, detail20, detail5, detail5Again, detail4;
  std::uint32_t deviceFlag = 0;
  Text spareText, macText;
  std::uint32_t reserved2 = 0;

  friend bool operator==(const DeviceRecord&, const DeviceRecord&) = default;
};

}  // namespace gndd_store

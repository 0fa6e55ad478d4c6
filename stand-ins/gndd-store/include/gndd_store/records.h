// Values as the store keeps them, shared by the library that writes a store and the code
// that reads one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "numora/host/dev_info_slots.h"

namespace gndd_store {

// A narrow text exactly as the caller's bytes were; nullopt where the caller passed null.
using Text = std::optional<std::string>;
// A wide text (a path) exactly as given; nullopt where the caller passed null.
using WideText = std::optional<std::u16string>;

// Every slot of a device record, named as the record's slots (numora/host/dev_info_slots.h);
// text slots keep null apart from empty.
using DeviceRecord = devinfo::Values<Text>;

}  // namespace gndd_store

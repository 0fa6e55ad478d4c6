// Why a call failed, kept without allocating: a failure is often the lack of memory itself.
#pragma once

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace gndd_store {

class ErrorText {
 public:
  static constexpr std::size_t kCapacity = 240;  // longer texts are cut short

  void Set(std::initializer_list<std::string_view> parts) noexcept {
    size_ = 0;
    for (const std::string_view part : parts) {
      const std::size_t take = std::min(part.size(), kCapacity - size_);
      if (take == 0) continue;
      std::memcpy(text_ + size_, part.data(), take);
      size_ += take;
    }
  }
  void Set(std::string_view text) noexcept { Set({text}); }
  void Clear() noexcept { size_ = 0; }

  bool empty() const noexcept { return size_ == 0; }
  std::string_view view() const noexcept { return {text_, size_}; }

 private:
  char text_[kCapacity];
  std::size_t size_ = 0;
};

}  // namespace gndd_store

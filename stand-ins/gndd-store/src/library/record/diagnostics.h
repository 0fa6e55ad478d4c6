// Writes one diagnostic line: to standard error, prefixed "GNDD: ", unless a sink is set (only
// the testing build sets one, see gndd_store/diagnostic_sink.h). Never throws and never
// allocates, so that it can report running out of memory: the parts are joined into a buffer
// on the stack, and a line longer than kMaxDiagnosticLine is cut short.
#pragma once

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace gndd_store {

inline constexpr std::size_t kMaxDiagnosticLine = 1024;

// Receives each line instead of standard error; null restores standard error.
using DiagnosticSink = void (*)(const char* line);
void RouteDiagnostics(DiagnosticSink sink) noexcept;

void Diagnose(std::initializer_list<std::string_view> parts) noexcept;
inline void Diagnose(std::string_view line) noexcept { Diagnose({line}); }

// A number as text, on the stack: Diagnose({"handle ", Decimal(h)}).
class Decimal {
 public:
  explicit Decimal(std::int64_t value) noexcept {
    size_ = static_cast<std::size_t>(std::to_chars(digits_, digits_ + sizeof digits_, value).ptr -
                                     digits_);
  }
  operator std::string_view() const noexcept { return {digits_, size_}; }

 private:
  char digits_[24];
  std::size_t size_ = 0;
};

}  // namespace gndd_store

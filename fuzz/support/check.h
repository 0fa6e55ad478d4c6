// Harnesses check results, not only crashes. A failed check prints the condition and what
// was compared, then aborts: libFuzzer records that as a finding and saves the input.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

namespace numora_fuzz {

[[noreturn]] void Fail(const char* file, int line, const char* condition,
                       const std::string& detail);

// Text as escaped bytes or code units, for the message of a failed check.
std::string Shown(std::string_view bytes);
std::string Shown(std::u16string_view units);
template <class Number>
requires std::is_arithmetic_v<Number> std::string Shown(Number number) {
  return std::to_string(number);
}

}  // namespace numora_fuzz

#define FUZZ_CHECK(condition, detail)                                            \
  do {                                                                           \
    if (!(condition)) numora_fuzz::Fail(__FILE__, __LINE__, #condition, detail); \
  } while (false)

// Equality, showing both sides when they differ.
#define FUZZ_CHECK_EQ(actual, expected, context)                                   \
  do {                                                                             \
    const auto& fuzzActual_ = (actual);                                            \
    const auto& fuzzExpected_ = (expected);                                        \
    if (!(fuzzActual_ == fuzzExpected_)) {                                         \
      numora_fuzz::Fail(__FILE__, __LINE__, #actual " == " #expected,              \
                        std::string(context) +                                     \
                            "\n  got:      " + numora_fuzz::Shown(fuzzActual_) +   \
                            "\n  expected: " + numora_fuzz::Shown(fuzzExpected_)); \
    }                                                                              \
  } while (false)

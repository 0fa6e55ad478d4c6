// The fuzzer's input read as a script of calls to the statistics library, front to back, so
// that a seed can be written by hand and a dictionary token lands in a text as it is:
//
//   script   := call*                 op % 6: Init, SendInit, SendDevInfo, SendData, EventCount,
//                                     burst (n, then n of: handle, kind % 3, its arguments)
//   text     := kind % 16 ...         0 null | 1 empty | 2 short (n, n bytes) | 3 sample (index)
//                                     | 4 long (u16 n, n bytes) | 5, 6 large (n, pattern,
//                                     size: see LargeSize) | 7 key-like (24 bytes as hex) |
//                                     8 and up: the common kinds again
//
// Bytes past the end read as zero. The arguments of each call are read in the order the
// library charges its texts to a call's budget, so that a large text can bring the call
// to exactly the limit, or just past it. Texts may hold NUL bytes: the library sees a C
// string, which ends at the first one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "numora/host/statistics_library.h"

namespace store_fuzz {

// A text argument: the buffer the call is given, or a null pointer.
template <class Char>
class TextArgOf {
 public:
  using Buffer = std::basic_string<Char>;
  using View = std::basic_string_view<Char>;

  TextArgOf() = default;  // null
  explicit TextArgOf(Buffer buffer)
      : buffer_(std::move(buffer)), seenLength_(buffer_->find(Char{})) {}

  const Char* get() const { return buffer_ ? buffer_->c_str() : nullptr; }
  // What the library reads: the text up to the first NUL, a view into the buffer.
  std::optional<View> seen() const {
    if (!buffer_) return std::nullopt;
    return View(*buffer_).substr(0, seenLength_);
  }

 private:
  std::optional<Buffer> buffer_;
  std::size_t seenLength_ = 0;  // npos: no NUL in the buffer
};
using TextArg = TextArgOf<char>;
using WideArg = TextArgOf<char16_t>;  // a data directory or a path

// A device record and the texts its slots point into; null when `present` is false.
struct RecordArg {
  bool present = false;
  // In slot order: imei, detail13, detail2, detail20, detail5, detail5Again, detail4,
  // spareText, macText (the order the library charges them).
  std::array<TextArg, 9> texts;
  std::int32_t platformCode = 0;
  std::uint32_t reserved1 = 0, deviceFlag = 0, reserved2 = 0;

  // Valid while this object lives and is not changed; null when not present.
  const DevInfoRecord* get();

 private:
  DevInfoRecord record_{};
};

// What one call has charged to the library's limit so far: narrow texts their bytes, wide
// texts two bytes a code unit.
class CallBudget {
 public:
  void Charge(const TextArg& text);
  void Charge(const WideArg& text);
  std::size_t used() const { return used_; }
  bool within() const;
  // Bytes left before the limit (0 once past it).
  std::size_t left() const;

 private:
  std::size_t used_ = 0;
};

class CallScript {
 public:
  // At most this many calls per input (room for a burst past one insert statement and a
  // post after it), this many large texts, and this many at the limit; a large text past
  // these is just its pattern. A text of control characters at the limit takes 6 MiB in a
  // batch file, so that one can split a post; and an input takes well under a second.
  static constexpr int kMaxCalls = 128;
  static constexpr int kMaxLargeTexts = 4;
  static constexpr int kMaxLimitTexts = 1;

  CallScript(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}

  bool done() const { return left_ == 0; }

  std::uint8_t Byte();
  std::uint16_t U16();
  std::uint32_t U32();
  // Mostly small numbers, sometimes the extremes, sometimes any 32 bits.
  std::int32_t Int();
  std::uint32_t Unsigned();

  // A narrow text of any kind, charged to `budget`.
  TextArg Text(CallBudget& budget);
  // An application key: the harness's own, a random well-formed one, one that is almost
  // well-formed (a wrong character, one short, one long), null, empty or any text. Keys are
  // not charged to the budget.
  TextArg Key();
  // A wide text as a file name: each byte a code unit, or little-endian code units (lone
  // surrogates and all). '/' becomes '_', so that the name stays one component.
  std::u16string WideName();
  // A wide text of `prefix` followed by a repeated pattern up to a large size (LargeSize),
  // for paths that reach the limit; charged to `budget`.
  // `padding` gives the units the pattern is made of, or none to take them from the input.
  WideArg LargeWide(const std::u16string& prefix, std::u16string_view padding, CallBudget& budget);
  // The fixed valid key every seed may use.
  static std::string_view HarnessKey();

 private:
  std::string Bytes(std::size_t count);
  std::string Pattern();
  // A size in units of `unit` bytes, read from one byte: mostly one of the moderate sizes;
  // from 0xF8 up, the limit less one, the limit, the limit plus one, and then what `budget`
  // has left, less two up to plus two. Nullopt once the input has had its large texts.
  std::optional<std::size_t> LargeSize(std::size_t unit, const CallBudget& budget);

  const std::uint8_t* data_;
  std::size_t left_;
  int largeTexts_ = 0, limitTexts_ = 0;
};

}  // namespace store_fuzz

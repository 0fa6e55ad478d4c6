// The text conversions on the reporting paths: UTF-16 to UTF-8 of a 40-unit text, against
// ICU, and the Base64 text of 12 bytes (a Wi-Fi MAC's hex digits), against a plain encoder
// that writes into a buffer on the stack.
#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <string>

#include "numora/host/utilities.h"
#include "support/report.h"

namespace {

// Five runs give the median that Compare reads through the _median suffix.
constexpr int kRepetitions = 5;

// 40 code units each.
const std::u16string kAscii = u"backup.restore.contacts?device=R58M12ABC";
// Latin with accents, Cyrillic, CJK and one character outside the BMP (two units).
const std::u16string kMixed = u"Résumé Пётр 東京都 Ünïcödé ñ Ωμέγα 日本語テスト😀x";
// sizeof counts bytes with the terminator: 41 units of 2 bytes are 82, halved is 41, less one is
// 40. It measures this copy of the literal, so a change to kAscii must be made here too.
static_assert(sizeof(u"backup.restore.contacts?device=R58M12ABC") / 2 - 1 == 40);

// Twelve bytes are four full groups of three, so the encoded text is 16 characters without
// padding. Base64Plain relies on that.
const std::string kMacDigits = "AABBCCDDEEFF";

// The result is built and destroyed inside the loop, so its heap block is part of the measured
// time, as it is in Utf8Icu.
void Utf8Module(benchmark::State& state, const std::u16string& text) {
  for (auto _ : state) {
    std::string utf8 = CCodeOperation::UnicodeToUTF_8(text);
    benchmark::DoNotOptimize(utf8.data());
  }
}

// ICU into a std::string sized for the worst case, as a caller holding std::string would.
void Utf8Icu(benchmark::State& state, const std::u16string& text) {
  for (auto _ : state) {
    // A single unit needs at most 3 bytes, and a surrogate pair needs 4 for its two units, so 3
    // per unit always fits: 40 units get 120 bytes.
    std::string utf8(text.size() * 3, '\0');
    int32_t length = 0;
    // ICU calls return without doing anything when the status they are given already holds a
    // failure, so it starts afresh for each conversion.
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &length, text.data(),
                static_cast<int32_t>(text.size()), &status);
    // Cuts the worst-case size down to the bytes written: for kAscii from 120 to 40.
    utf8.resize(static_cast<std::size_t>(length));
    benchmark::DoNotOptimize(utf8.data());
  }
}

void Base64Module(benchmark::State& state) {
  for (auto _ : state) {
    std::string encoded = CStrOperation::ToBase64String(kMacDigits);
    benchmark::DoNotOptimize(encoded.data());
  }
}

void Base64Plain(benchmark::State& state) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (auto _ : state) {
    const std::string& bytes = kMacDigits;
    // Makes the compiler treat the input as used and possibly changed, so that it cannot work the
    // result out once and reuse it across iterations.
    benchmark::DoNotOptimize(bytes.data());
    // 16 characters for the 12 bytes plus the terminator; a longer input would need a larger
    // buffer.
    char out[17];
    char* o = out;
    // Takes full groups of three and has no step for one or two bytes left over, which an input of
    // 12 bytes does not produce.
    for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) {
      // Packs three bytes into 24 bits and cuts them into four 6-bit indexes. "AAB" gives
      // 0x414142, the indexes 16, 20, 5 and 2, and so "QUFC". The first index needs no mask
      // because v stays below 2^24.
      const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                         static_cast<unsigned char>(bytes[i + 1]) << 8 |
                         static_cast<unsigned char>(bytes[i + 2]);
      *o++ = kAlphabet[v >> 18];
      *o++ = kAlphabet[(v >> 12) & 63];
      *o++ = kAlphabet[(v >> 6) & 63];
      *o++ = kAlphabet[v & 63];
    }
    *o = '\0';
    benchmark::DoNotOptimize(out);
  }
}

// With aggregates only, the single runs are not reported, and the median appears under the
// benchmark's name with _median added.
void Repeat(benchmark::internal::Benchmark* b) {
  b->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
}

// Name replaces the one the macro would build from the function and the case, and Compare looks
// the results up by these texts.
BENCHMARK_CAPTURE(Utf8Module, ascii, kAscii)->Name("utf8/ascii/module")->Apply(Repeat);
BENCHMARK_CAPTURE(Utf8Icu, ascii, kAscii)->Name("utf8/ascii/icu")->Apply(Repeat);
BENCHMARK_CAPTURE(Utf8Module, mixed, kMixed)->Name("utf8/mixed/module")->Apply(Repeat);
BENCHMARK_CAPTURE(Utf8Icu, mixed, kMixed)->Name("utf8/mixed/icu")->Apply(Repeat);
BENCHMARK(Base64Module)->Name("base64/12_bytes/module")->Apply(Repeat);
BENCHMARK(Base64Plain)->Name("base64/12_bytes/plain")->Apply(Repeat);

// These figures name a run without a counter, unlike the pairs of run and counter in the other
// benchmarks. The names must match the registrations above, with the _median suffix added.
void Compare() {
  bench::AddComparison({"UTF-16 → UTF-8, 40 ASCII units",
                        {"utf8/ascii/module_median"},
                        "ICU u_strToUTF8 into a std::string",
                        {"utf8/ascii/icu_median"},
                        "ns",
                        {},
                        "One heap block of the worst-case size (3 bytes a unit), then a "
                        "store and a branch per unit."});
  bench::AddComparison({"UTF-16 → UTF-8, 40 units of mixed scripts (one surrogate pair)",
                        {"utf8/mixed/module_median"},
                        "ICU u_strToUTF8 into a std::string",
                        {"utf8/mixed/icu_median"},
                        "ns",
                        {},
                        "The 2-, 3- and 4-byte forms' branches; still one heap block."});
  bench::AddComparison({"Base64 of 12 bytes",
                        {"base64/12_bytes/module_median"},
                        "plain encoder into a stack buffer (no heap)",
                        {"base64/12_bytes/plain_median"},
                        "ns",
                        {},
                        "The heap block of the 16-character result (one past the "
                        "short-string buffer)."});
}

}  // namespace

int main(int argc, char** argv) {
  Compare();
  return bench::Main(argc, argv);
}

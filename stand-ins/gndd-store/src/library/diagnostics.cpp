/*
 * Hands each line to the sink held in an atomic pointer, loaded once per call so that test and
 * call agree, or to stderr while it is null.
 */
#include "diagnostics.h"

#include <atomic>
#include <cstdio>

#include "gndd_store/diagnostics.h"

namespace gndd_store {
namespace {

std::atomic<DiagnosticSink> g_sink{nullptr};

}  // namespace

void SetDiagnosticSink(DiagnosticSink sink) { g_sink.store(sink); }

void Diagnose(const std::string& line) noexcept {
  if (const DiagnosticSink sink = g_sink.load()) {
    sink(line.c_str());
    return;
  }
  std::fprintf(stderr, "GNDD: %s\n", line.c_str());
}

}  // namespace gndd_store

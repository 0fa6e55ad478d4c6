// The module's tests in a small host: the shared test host's device cache, phones, held
// thread starts and temporary directories, and helpers of their own that reach the reporter
// and wait for workers instead of sleeping.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "gndd_recorder/recorder.h"
#include "numora/host/wide_text.h"
#include "numora_test_access.h"
#include "numora_testing/device_cache.h"
#include "numora_testing/held_thread_starts.h"
#include "numora_testing/phones.h"
#include "numora_testing/temp_dir.h"

// The shared test host's pieces, by the names the module's tests use.
using numora_testing::DeviceCache;
using numora_testing::HeldThreadStarts;
using numora_testing::MakeAndroid;
using numora_testing::MakeIphone;
using numora_testing::TempDir;

inline constexpr std::chrono::seconds kWorkerTimeout{30};

// The reporter of this process with its handle set as if Start() had opened the library.
Numora& ReporterWithHandle(StatisticHandle handle);
// Hand a notification straight to the reporter's handler and return what it answered.
bool DeliverDeviceChange(const WideString& deviceId);
bool DeliverLoadFinished(const WideString& deviceId, std::int32_t result = 0);

// Resets the recorder and names recorded calls by the framework's worker names.
void ResetRecorder(StatisticHandle initResult = 1);

// True when `name` is `prefix` followed directly by a decimal number.
bool IsNumberedName(const std::string& name, const std::string& prefix);

// Waits until every worker the framework started has finished; fails the test otherwise.
void WaitForWorkersOrFail();

// Skips the test unless this process has not created its Numora yet. ctest and module_tests
// run with several tests give each test a process of its own; a test run again in the same
// process (--gtest_repeat) is skipped.
#define REQUIRE_FRESH_PROCESS()                                                        \
  do {                                                                                 \
    if (NumoraTestAccess::Instance() != nullptr)                                       \
      GTEST_SKIP() << "needs a process of its own: this one has created the reporter"; \
  } while (false)

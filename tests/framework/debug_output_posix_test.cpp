// The debugger output of the POSIX layer: kept exactly while captured, else one line each on
// stderr.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "numora/host/win32_api.h"
#include "win32_layer/debug_output.h"

namespace {

// Sends texts through OutputDebugStringA and checks where they arrive. While a DebugOutputCapture
// is alive its Texts() returns them; with none alive they go to stderr, which gtest's own capture
// reads back. Captures nest over one shared list, so each test keeps its capture in a local scope
// and the next test begins without one.
TEST(DebugOutputTest, CaptureKeepsEachTextExactlyAsWritten) {
  const std::vector<std::string> texts = {
      "functionlog:EventID=1001;Data=(null);EventCode=7",
      "",
      "ends with a newline\n",
      "no formatting: %s %d %%",
      "utf-8 \xC3\xA9\xE4\xB8\xAD",
      std::string(10000, 'z'),
  };
  win32_layer::DebugOutputCapture capture;

  for (const std::string& text : texts) OutputDebugStringA(text.c_str());
  // A null text leaves no entry, whereas the empty string in the list does: exactly the six texts
  // are expected back.
  OutputDebugStringA(nullptr);

  EXPECT_EQ(capture.Texts(), texts);
}

TEST(DebugOutputTest, NestedCapturesShareTheTextsAndANewCaptureStartsEmpty) {
  {
    win32_layer::DebugOutputCapture outer;
    OutputDebugStringA("one");
    {
      win32_layer::DebugOutputCapture inner;
      OutputDebugStringA("two");
      EXPECT_EQ(inner.Texts(), (std::vector<std::string>{"one", "two"}));
    }
    OutputDebugStringA("three");
    // The end of the inner capture neither clears the list nor stops the capturing.
    EXPECT_EQ(outer.Texts(), (std::vector<std::string>{"one", "two", "three"}));
  }
  win32_layer::DebugOutputCapture fresh;
  EXPECT_TRUE(fresh.Texts().empty());
}

TEST(DebugOutputTest, WithoutACaptureEachTextIsALineOnStderr) {
  ::testing::internal::CaptureStderr();
  OutputDebugStringA("plain");
  OutputDebugStringA("already ended\n");
  OutputDebugStringA("");
  // A newline is added only where the text lacks one, so the empty text gives a bare newline.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "plain\nalready ended\n\n");
}

TEST(DebugOutputTest, TextsFromManyThreadsAreAllCapturedWhole) {
  constexpr int kThreads = 4;
  constexpr int kTexts = 250;
  win32_layer::DebugOutputCapture capture;

  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int n = 0; n < kTexts; ++n) {
        // Appended, not "t" + std::string&&, which g++ 12 at -O3 takes for an overlapping
        // copy (-Wrestrict).
        std::string text = "t";
        text.append(std::to_string(t)).append("-").append(std::to_string(n));
        OutputDebugStringA(text.c_str());
      }
    });
  }
  for (auto& writer : writers) writer.join();

  const auto texts = capture.Texts();
  const std::set<std::string> distinct(texts.begin(), texts.end());
  EXPECT_EQ(texts.size(), static_cast<std::size_t>(kThreads * kTexts));
  EXPECT_EQ(distinct.size(), texts.size());
  // Threads run from 0 to 3 and texts from 0 to 249, so this is the last text of the last thread.
  EXPECT_EQ(distinct.count("t3-249"), 1u);
}

}  // namespace

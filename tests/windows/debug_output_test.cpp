// Debugger output through the real OutputDebugStringA: the test capture takes it as written,
// and without a capture it reaches the system's debugger-output channel.
#include "win32_layer/debug_output.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "debugger_listener.h"
#include "numora_testing/temp_dir.h"
#include "test_host.h"

using numora_testing::TempDir;

namespace {

// The text is a std::string because the long case is put together at run time.
struct TextCase {
  const char* name;
  std::string text;
};

class CaptureOfRealCall : public ::testing::TestWithParam<TextCase> {};

TEST_P(CaptureOfRealCall, KeepsTheTextExactlyAsWritten) {
  win32_layer::DebugOutputCapture capture;
  OutputDebugStringA(GetParam().text.c_str());
  // Comparing the whole list also checks that one call leaves exactly one text.
  EXPECT_EQ(capture.Texts(), std::vector<std::string>{GetParam().text});
}

// EightBit mixes a lone byte 0xE4, which is not valid UTF-8, with the valid pair C3 A4, so any
// conversion on the way would show. FormatCharacters would change if the text were used as a
// format string.
INSTANTIATE_TEST_SUITE_P(
    Texts, CaptureOfRealCall,
    ::testing::Values(TextCase{"Plain", "functionlog:EventID=1;Data=2;EventCode=3"},
                      TextCase{"Empty", ""}, TextCase{"FormatCharacters", "100% %s %n"},
                      TextCase{"LineEndsKept", "one\r\ntwo\n"},
                      TextCase{"Long", std::string(2000, 'x') + "end"},
                      TextCase{"EightBit", "k\xe4se \xc3\xa4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DebuggerOutput, WithoutACaptureTheTextReachesTheSystemsChannel) {
  // The listener has to exist before the text is written: with nobody owning the buffer, the
  // system drops the text.
  DebuggerOutputListener listener;
  ASSERT_TRUE(listener.Listening());
  {
    // The inner scope ends the capture before the second write, which is therefore the one text
    // the listener may see.
    win32_layer::DebugOutputCapture capture;
    OutputDebugStringA("taken by the capture");
  }
  OutputDebugStringA("after the capture");
  ASSERT_TRUE(listener.WaitFor(1));
  EXPECT_EQ(listener.Texts(), std::vector<std::string>{"after the capture"});
}

TEST(DebuggerOutput, ModuleEchoesEachEventToTheSystemsChannelInDebugMode) {
  REQUIRE_FRESH_PROCESS();
  ResetRecorder();
  TempDir cwd;
  std::ofstream(cwd.path() / "log.dll") << "";
  const auto previous = std::filesystem::current_path();
  // The instance is made while the current directory holds log.dll, and the directory is switched
  // back at once, as Windows will not delete a directory that is still a process's current one.
  std::filesystem::current_path(cwd.path());
  Numora& n = *Numora::GetInstance();
  std::filesystem::current_path(previous);
  ASSERT_TRUE(NumoraTestAccess::DebugOutput(n));

  // Created after the instance, so nothing written while that was being made can be counted here.
  DebuggerOutputListener listener;
  ASSERT_TRUE(listener.Listening());
  // The "%s" must come out as written, and the extra text must not appear in the echoed line.
  n.SendStatisticFuncEventProc("open", "d%s", "c1", "hidden-extra", L"");
  ASSERT_TRUE(listener.WaitFor(1));
  EXPECT_EQ(listener.Texts(),
            std::vector<std::string>{"functionlog:EventID=open;Data=d%s;EventCode=c1"});
}

}  // namespace

// Scenarios the system's own means make hostile: a file this user may not read, one that
// never ends, and shapes that would need unbounded memory under an address-space cap. They
// run in children made with fork(), which Windows does not have.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "numora_testing/temp_dir.h"
#include "scenario/scenario_loader.h"

namespace fs = std::filesystem;
using namespace numora_sim;

using numora_testing::TempDir;

namespace {

// The error of a file that cannot be read, as an unprivileged user: as root, a file without
// read permission is readable all the same.
std::string ErrorAsUnprivileged(const fs::path& path) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    const auto loaded = LoadScenarioFile(path);
    const auto* error = std::get_if<ScenarioError>(&loaded);
    const std::string text = error ? error->ToString() : "accepted";
    ::_exit(::write(pipeFds[1], text.data(), text.size()) < 0 ? 4 : 0);
  }
  ::close(pipeFds[1]);
  std::string text;
  char chunk[512];
  for (ssize_t got; (got = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

TEST(Scenario, AFileThatCannotBeReadGetsTheSystemsReasonAndNoPosition) {
  const TempDir dir;
  const fs::path unreadable = dir.path() / "unreadable.json";
  std::ofstream(unreadable) << "{}";
  fs::permissions(unreadable, fs::perms::none);
  const fs::path missing = dir.path() / "missing.json";

  for (const auto& [path, reason] :
       {std::pair{missing, std::strerror(ENOENT)}, std::pair{dir.path(), std::strerror(EISDIR)}}) {
    const auto loaded = LoadScenarioFile(path);
    ASSERT_TRUE(std::holds_alternative<ScenarioError>(loaded)) << path;
    const ScenarioError& error = std::get<ScenarioError>(loaded);
    EXPECT_FALSE(error.positioned);
    EXPECT_EQ(error.ToString(), path.string() + ": cannot read the file: " + reason);
  }
  EXPECT_EQ(ErrorAsUnprivileged(unreadable),
            unreadable.string() + ": cannot read the file: " + std::strerror(EACCES));
}

TEST(Scenario, AnEndlessFileIsNotReadPastTheLimit) {
  const auto loaded = LoadScenarioFile("/dev/zero");
  ASSERT_TRUE(std::holds_alternative<ScenarioError>(loaded));
  EXPECT_NE(std::get<ScenarioError>(loaded).message.find("longer than"), std::string::npos);
}

// Runs `load` in a child process whose address space is capped at `headroom` beyond what
// it already has, and returns the child's exit code (-1 when it died, as it does when it
// runs out of memory and aborts).
template <class Load>
int ExitCodeUnderMemoryCap(std::size_t headroom, Load load) {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  const auto cap =
      static_cast<rlim_t>(pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + headroom);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit limit{cap, cap};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(100);
    ::_exit(load());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Scenario, HostileShapesStayWithinBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space cap cannot work beside the sanitizer's shadow memory; "
                  "the default and m32 builds run this test";
#endif
  // Deep nesting, a long key above many values, and a valid scenario of the largest size.
  const std::string deep(400 * 1024, '[');
  std::string longKey = "{\"" + std::string(300 * 1024, 'k') + "\": [0";
  while (longKey.size() < kMaxScenarioBytes - 16) longKey += ",0";
  longKey += "]}";
  std::string manySteps = "{\"steps\": [{\"do\": \"start\"}";
  while (manySteps.size() < kMaxScenarioBytes - 64) manySteps += ",\n {\"do\": \"stop\"}";
  manySteps += "]}";

  const int code = ExitCodeUnderMemoryCap(256u << 20, [&] {
    const auto refused = [](const std::string& text, const char* says) {
      const auto loaded = LoadScenarioText(text, "hostile.json");
      const auto* error = std::get_if<ScenarioError>(&loaded);
      return error != nullptr && error->message.find(says) != std::string::npos;
    };
    if (!refused(deep, "nested deeper")) return 1;
    if (!refused(longKey, "unknown field")) return 2;
    if (!std::holds_alternative<Scenario>(LoadScenarioText(manySteps, "many.json"))) return 3;
    return 0;
  });
  EXPECT_EQ(code, 0) << "1: deep nesting, 2: long key, 3: the largest valid scenario; "
                        "-1: the child died (out of memory)";
}

}  // namespace

// A host as a host team writes one against an installed Numora: it gets the reporter,
// starts it, sends a function event and a login notification through the hub, and checks
// that both reached the statistics library. Exits 0 when they did.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "arrival.h"
#include "host_framework/workers.h"
#include "numora/host/config.h"
#include "numora/host/notifications.h"
#include "numora/numora.h"
#include "numora/version.h"

namespace {

constexpr char kEventId[] = "package.consumer";
constexpr char kLoginCode[] = "package-login";

int Fail(const std::string& what) {
  std::fprintf(stderr, "numora_consumer: %s\n", what.c_str());
  return 1;
}

bool Arrived(const std::vector<ArrivedEvent>& events, const std::string& id,
             const std::string& code) {
  return std::any_of(events.begin(), events.end(), [&](const ArrivedEvent& event) {
    return event.eventId == id && event.eventCode == code;
  });
}

}  // namespace

int main() {
  std::printf("Numora %s (%d)\n", NUMORA_VERSION_TEXT, NUMORA_VERSION);
  const std::filesystem::path dataDir = std::filesystem::current_path() / "consumer-data";
  std::error_code error;
  std::filesystem::remove_all(dataDir, error);
  std::filesystem::create_directories(dataDir, error);
  if (error) return Fail("cannot make " + dataDir.string() + ": " + error.message());

  CConfig& config = *CConfig::GetInstance();
  config._strDataDir = (dataDir / "").string<WideChar>();
  config._strDataFileDir = config._strDataDir;
  config._strChannelID = "package-test";

  Numora* numora = Numora::GetInstance();
  if (numora == nullptr) return Fail("GetInstance returned null");
  numora->Start();

  // The host's own wide text, passed as it is.
#if defined(_WIN32)
  const std::wstring deviceId = L"package-phone";
#else
  const std::u16string deviceId = u"package-phone";
#endif
  numora->SendFunctionStatistic(kEventId, "ok", deviceId);

  StateLogInMsg login;
  login.state = 1;
  login.firstText = kLoginCode;
  if (!login.Send()) return Fail("no handler took the login notification");

  if (!host_framework::WaitForWorkers(std::chrono::seconds(30))) {
    return Fail("the workers did not finish");
  }
  std::string why;
  const auto events = ArrivedEvents(*numora, dataDir, why);
  if (!Arrived(events, kEventId, "ok")) return Fail("the function event did not arrive; " + why);
  if (!Arrived(events, "1", kLoginCode)) return Fail("the login event did not arrive; " + why);
  std::printf("%zu events arrived in the statistics library\n", events.size());
  return 0;
}

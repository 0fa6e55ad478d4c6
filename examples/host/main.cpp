// A complete, small host: what a host application does with Numora from start to exit.
//
//   numora-host-example [DATA_DIR]     (default: numora-example-data in the working directory)
//
// It fills the host's configuration, answers the module's device queries, opens the
// statistics library, lets one phone load, sends function events and a login notification,
// forces an upload, hands over the statistics data file and exits only after the module's
// workers have finished. Each event it sends is printed as "sent <event ID><TAB><event code>",
// so a script can compare them with what the statistics library stored
// (DATA_DIR/gndd-statistics.db, table events). See docs/host-guide.md.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host_framework/workers.h"     // WaitForWorkers: the orderly exit
#include "numora/host/config.h"         // CConfig: what Start() reads
#include "numora/host/device_info.h"    // RequestDeviceInfoCacheMsg, AblDeviceInfo
#include "numora/host/notifications.h"  // the three notifications the module listens to
#include "numora/host/utilities.h"      // CCodeOperation: UTF-8 to the host's wide text
#include "numora/numora.h"
#include "numora/version.h"

namespace {

// Device IDs are the host's own names for the phones it manages: wide text, compared code
// unit by code unit (letter case matters).
const WideString kPhoneId = WIDE_TEXT("R58M40ABCDE");

// The host's device cache as the module reaches it: every device query is offered to the
// providers attached to the hub, on the thread that asks (the hub's for a device report,
// a worker's for a function event), so ProvideData must be safe to call from several
// threads at once. This one only reads constant data.
//
// A provider is attached while it lives. Keep it alive until the module's workers have
// finished: a worker that queries after it is gone gets no answer, and its event carries
// an empty device record.
class PhoneCache : public BaseGetData<RequestDeviceInfoCacheMsg> {
 public:
  bool ProvideData(RequestDeviceInfoCacheMsg* query) override {
    if (query->deviceId != kPhoneId) return false;  // not ours: the hub asks the next provider
    AblDeviceInfo& info = query->info;
    info.deviceKey = kPhoneId;  // non-empty: the cache knows this phone
    // osType picks where the phone's identity comes from: 0 (an Android phone) takes
    // details[1], else the Wi-Fi MAC without its colons, else details[0]; 1, 0x101 and 0x102
    // take details[14]; any other type has no identity (and a line in the host's log).
    info.detail.osType = 0;
    // The platform bits give the record's platform code: 0x200 -> 4, 0x102 or 0x105 -> 7,
    // 0x100 -> 1, anything else 255.
    info.detail.platform = EnumPhonePlatForm{0x100};
    // The details the device record carries: 13, 2, 20, 5 (twice), 4, and the Wi-Fi MAC.
    info.detail.details[1] = WIDE_TEXT("356938035643809");  // the identity (an IMEI)
    info.detail.details[2] = WIDE_TEXT("SM-S911B");         // model
    info.detail.details[4] = WIDE_TEXT("14");               // system version
    info.detail.details[5] = WIDE_TEXT("samsung");          // maker
    info.detail.details[13] = WIDE_TEXT("R58M40ABCDE");     // serial number
    info.detail.details[20] = WIDE_TEXT("arm64-v8a");       // processor
    info.wifiMac = WIDE_TEXT("3c:cd:5d:11:22:33");          // stored as given, colons kept
    // flag0 goes into the record when platform is exactly 0x200, flag2 otherwise.
    info.flag2 = 1;
    return true;
  }
};

// A folder as the configuration wants it: the host's wide text, ending with the system's
// separator, since the module appends names to it directly ("Logs\", "ubdg.log").
WideString FolderText(const std::string& utf8Folder) {
  WideString wide = CCodeOperation::UTF_8ToUnicode(utf8Folder);
  const auto separator = static_cast<WideChar>(std::filesystem::path::preferred_separator);
  if (wide.empty() || wide.back() != separator) wide += separator;
  return wide;
}

void SendEvent(Numora& numora, const char* eventId, const char* eventCode) {
  // An empty device ID means the current phone (the last NotifyDeviceChangeMsg).
  numora.SendFunctionStatistic(eventId, eventCode, WIDE_TEXT(""));
  std::printf("sent %s\t%s\n", eventId, eventCode);
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("Numora %s\n", NUMORA_VERSION_TEXT);

  // Paths arrive as UTF-8 here. std::filesystem::path would read a narrow text in the ANSI
  // code page on Windows, so the folder is turned into the host's wide text (UTF-16) by the
  // framework's codec first, and the path is made from that.
  const std::string dataDir = argc > 1 ? argv[1] : "numora-example-data";
  const std::filesystem::path dataPath(CCodeOperation::UTF_8ToUnicode(dataDir));
  std::error_code error;
  std::filesystem::create_directories(dataPath, error);
  if (error) {
    std::fprintf(stderr, "cannot make %s: %s\n", dataDir.c_str(), error.message().c_str());
    return 1;
  }

  // 1. The configuration, before Start(), which reads it once.
  CConfig& config = *CConfig::GetInstance();
  config._strDataDir = FolderText(dataDir);     // the store and "Logs\" land here
  config._strDataFileDir = config._strDataDir;  // Stop() hands over <this>ubdg.log
  config._strVersionFile = WIDE_TEXT("");       // a file whose version is the host's (none)
  config._strChannelID = "example";             // empty: the registry's "ChannelID"
  config._strInitExtra = WIDE_TEXT("");
  config._nInitParam = 0;

  // 2. The device cache, attached before any phone can be asked about, and kept until the
  // workers are done (it is destroyed at the end of main, after WaitForWorkers).
  PhoneCache cache;

  // 3. The reporter: created on the first call and subscribed to the hub. Once, early, on
  // the host's main thread, before any other thread can call it.
  Numora* numora = Numora::GetInstance();
  if (numora == nullptr) return 1;  // only when it could not be allocated

  // 4. Open the statistics library. Phones whose information finished loading before this
  // are never reported in this process: Start() first, then let phones load.
  numora->Start();

  // 5. A phone is connected and its information has loaded: its device record is reported
  // once (on a worker), and events with an empty device ID belong to it.
  NotifyDeviceChangeMsg change;
  change.deviceId = kPhoneId;
  change.Send();
  NotifyLoadDeviceInfoFinishMsg loaded;
  loaded.deviceId = kPhoneId;
  loaded.result = 0;  // 0: loaded; any other value: failed, the phone is not reported yet
  loaded.Send();

  // 6. Function events: each one is copied and delivered on a worker of its own; the call
  // returns at once.
  SendEvent(*numora, "home.open", "ok");
  SendEvent(*numora, "backup.start", "ok");
  numora->NumoraFunc(StatisticFuncID{1203}, "restore", kPhoneId);  // the event ID "1203"
  std::printf("sent 1203\trestore\n");
  StateLogInMsg login;  // a login notification becomes the event "<state>" / first text
  login.state = 1;
  login.firstText = "account.login";
  login.secondText = "";
  login.Send();
  std::printf("sent 1\taccount.login\n");

  // 7. A forced upload posts what has reached the library when it runs. Events still on
  // their workers are not in it: wait for them first when the upload must hold them.
  if (!host_framework::WaitForWorkers(std::chrono::seconds(10))) {
    std::fprintf(stderr, "workers still running; the upload may miss events\n");
  }
  numora->ForcePostData(1);

  // 8. The statistics data file is the host's: write it, then Stop() hands it over. The
  // library stays open; events after Stop() are still delivered.
  std::ofstream(dataPath / "ubdg.log") << "session=example\n";
  numora->Stop();

  // 9. The orderly exit: returning from main ends the process and every worker still
  // running with it, and with them the reports they carry. Wait for them, with a bound, and
  // only then let the device cache go. Never wait inside DllMain or a static destructor.
  if (!host_framework::WaitForWorkers(std::chrono::seconds(10))) {
    std::fprintf(stderr, "some workers did not finish in 10 s; their reports may be lost\n");
    return 1;
  }
  std::printf("all workers finished; the store is in %s\n", dataDir.c_str());
  return 0;
}

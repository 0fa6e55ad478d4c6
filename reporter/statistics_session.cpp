// Opening the statistics library and handing it the data file.
#include <string>

#include "common/no_throw.h"
#include "common/path_separator.h"
#include "numora/host/config.h"
#include "numora/host/utilities.h"
#include "numora/host/win32_api.h"
#include "numora/numora.h"

using numora::detail::kPathSeparator;
using numora::detail::NoThrow;

namespace {
// On 64-bit Windows the machine-wide software keys of 32-bit programs live under Wow6432Node, so
// the path names that branch outright.
constexpr WideChar kChannelKey64[] = WIDE_TEXT("Software\\Wow6432Node\\Corvane\\Service");
constexpr WideChar kChannelKey32[] = WIDE_TEXT("Software\\Corvane\\Service");
constexpr WideChar kChannelValue[] = WIDE_TEXT("ChannelID");
constexpr WideChar kDataFileName[] = WIDE_TEXT("ubdg.log");
constexpr int kInitReserved = 0;
constexpr int kInitLevel = 255;

// The configured channel as it is, else the registry's without whitespace.
std::string ResolveChannel(const CConfig& config) {
  // A configured channel is returned untouched, blanks included; only the registry's text goes
  // through the clean-up below.
  std::string channel = config._strChannelID;
  if (!channel.empty()) return channel;

  const WideString fromRegistry = CRegOperation::GetRegValue(
      HKEY_LOCAL_MACHINE, CSystemInfo::is64() ? kChannelKey64 : kChannelKey32, kChannelValue);
  if (!fromRegistry.empty()) channel = CCodeOperation::WstringToString(fromRegistry);
  // Each pass removes one kind of blank everywhere, not just at the ends: " a b\r\n" becomes "ab".
  // An absent value stays empty.
  for (const char* blank : {"\t", "\r", "\n", " "}) {
    channel = CStrOperation::Replace(channel, blank, "");
  }
  return channel;
}
}  // namespace

void Numora::Start() {
  NoThrow("Numora::Start", [&] {
    // A non-zero handle means the library is open, so repeated calls do nothing. If Init returns
    // 0, the handle stays 0 and a later Start tries again.
    if (_hStatistic.load() != 0) return;
    const CConfig& config = *CConfig::GetInstance();

    const std::string channel = ResolveChannel(config);
    // The folder name is appended directly, so the data directory must already end with a
    // separator. The result is ignored: Init runs even if the folder could not be made.
    CFileOperation::MakeLocalDir(config._strDataDir + WIDE_TEXT("Logs") + kPathSeparator);
    const int initParam = config._nInitParam;
    const std::string& appKey = config._strAppKey;
    // The converted texts are kept in locals because Init receives bare pointers into them, which
    // must stay valid until it returns.
    const std::string version = CCodeOperation::UnicodeToUTF_8(
        CVersion::GetFileVersion(config._strVersionFile.c_str()).ToStringW());
    const DWORD tickCount = GetTickCount();
    const std::string language = CCodeOperation::UnicodeToUTF_8(BaseOperation::GetSysLanguage());
    const std::string extra = CCodeOperation::WstringToString(config._strInitExtra);

    _hStatistic.store(gndd::Init(config._strDataDir.c_str(), initParam, appKey.c_str(),
                                 version.c_str(), tickCount, kInitReserved, channel.c_str(),
                                 language.c_str(), kInitLevel, extra.c_str()));
  });
}

void Numora::Stop() {
  NoThrow("Numora::Stop", [&] {
    // The handle is not cleared afterwards, so later reports still use it and another Stop hands
    // the file over again.
    const StatisticHandle handle = _hStatistic.load();
    if (handle == 0) return;
    const WideString path = CConfig::GetInstance()->_strDataFileDir + kDataFileName;
    gndd::SendData(handle, path.c_str());
  });
}

#include "events/func_event_thread.h"

#include <cstring>
#include <utility>

#include "numora/numora.h"

namespace {
std::unique_ptr<char[]> CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t length = std::strlen(text);
  auto copy = std::make_unique_for_overwrite<char[]>(length + 1);
  std::memcpy(copy.get(), text, length);
  copy[length] = '\0';
  return copy;
}
}  // namespace

NumoraFucEventThread::NumoraFucEventThread(std::string name) : BaseThread(std::move(name)) {
  _bAutoDelete = true;
}

NumoraFucEventThread::~NumoraFucEventThread() = default;

void NumoraFucEventThread::SetEventInfo(Numora* owner, const char* eventId, const char* data,
                                        const char* eventCode, const char* extra,
                                        WideString deviceId) {
  _pOwner = owner;
  _pEventID = CopyText(eventId);
  _pData = CopyText(data);
  _pEventCode = CopyText(eventCode);
  _pExtra = CopyText(extra);
  _strDeviceID = std::move(deviceId);
}

int NumoraFucEventThread::Action() {
  if (_pOwner == nullptr) return 0;
  // The device ID is handed over, not copied: the worker ends with this call, and a copy could
  // fail for want of memory outside the delivery's own catch.
  _pOwner->SendStatisticFuncEventProc(_pEventID.get(), _pData.get(), _pEventCode.get(),
                                      _pExtra.get(), std::move(_strDeviceID));
  return 0;
}

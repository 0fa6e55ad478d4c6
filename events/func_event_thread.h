// The worker that delivers one function event.
#pragma once

#include <memory>
#include <string>

#include "numora/host/base_thread.h"
#include "numora/host/wide_text.h"

class Numora;

class NumoraFucEventThread : public BaseThread {
 public:
  explicit NumoraFucEventThread(std::string name);
  ~NumoraFucEventThread() override;

  // Copies every text before it returns; a null text stays null, an empty one empty.
  void SetEventInfo(Numora* owner, const char* eventId, const char* data, const char* eventCode,
                    const char* extra, WideString deviceId);

  int Action() override;

  Numora* _pOwner = nullptr;  // not owned; outlives the worker
  std::unique_ptr<char[]> _pEventID;
  std::unique_ptr<char[]> _pData;
  std::unique_ptr<char[]> _pEventCode;
  std::unique_ptr<char[]> _pExtra;
  WideString _strDeviceID;
};

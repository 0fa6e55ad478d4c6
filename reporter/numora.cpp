// Creation, copying and destruction of the reporter.
#include "numora/numora.h"

#include "numora/host/utilities.h"

Numora* Numora::_pInstance = nullptr;

Numora* Numora::GetInstance() {
  if (_pInstance != nullptr) return _pInstance;
  try {
    _pInstance = new Numora();
  } catch (...) {
    _pInstance = nullptr;  // out of memory: the next call tries again
  }
  return _pInstance;
}

Numora::Numora() {
  // The handler bases have attached themselves by now, in base order.
  const WideString marker = CFileOperation::GetCurrWorkingDir() + WIDE_TEXT("log.dll");
  _bDebugOutput = CFileOperation::IsFileExist(marker.c_str());
}

Numora::Numora(const Numora& other)
    : IAvailable(other),
      BaseHandler<NotifyDeviceChangeMsg>(other),
      BaseHandler<NotifyLoadDeviceInfoFinishMsg>(other),
      BaseHandler<StateLogInMsg>(other),
      _hStatistic(other._hStatistic.load()),
      _strCurDeviceID(other._strCurDeviceID),
      _bDebugOutput(other._bDebugOutput),
      _mapDeviceReported(other._mapDeviceReported) {}

Numora& Numora::operator=(const Numora& other) {
  if (this == &other) return *this;
  _bAvailable = other._bAvailable;
  _hStatistic.store(other._hStatistic.load());
  _strCurDeviceID = other._strCurDeviceID;
  _bDebugOutput = other._bDebugOutput;
  _mapDeviceReported = other._mapDeviceReported;
  return *this;
}

Numora::~Numora() { _bAvailable = false; }

bool Numora::Available() { return true; }

/*
 * Makes one SendDevInfo call on the worker; the destructor frees the record even when Action never
 * ran.
 */
#include "device/device_report_thread.h"

#include <utility>

#include "device/dev_info_record.h"

NumoraThread::NumoraThread(std::string name) : BaseThread(std::move(name)) { _bAutoDelete = true; }

NumoraThread::~NumoraThread() {
  ReleaseOwnedDevInfoRecord(_pDevInfo);
  _pDevInfo = nullptr;
}

int NumoraThread::Action() {
  gndd::SendDevInfo(_hStatHandle, _pDevInfo);
  return 0;
}

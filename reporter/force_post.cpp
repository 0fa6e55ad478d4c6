// Forced uploads, on a worker or on the caller's thread.
#include <utility>

#include "common/no_throw.h"
#include "common/start_worker.h"
#include "common/worker_name.h"
#include "numora/numora.h"
#include "reporter/force_post_data_thread.h"

using numora::detail::MakeWorkerName;
using numora::detail::NoThrow;
using numora::detail::StartWorker;

NumoraForcePostDataThread::NumoraForcePostDataThread(std::string name)
    : BaseThread(std::move(name)) {
  _bAutoDelete = true;
}

int NumoraForcePostDataThread::Action() {
  // The constructor leaves the owner null and ForcePostData fills it in afterwards, so a worker
  // that never got one ends here without touching the library.
  if (_pOwner == nullptr) return 0;
  gndd::SendInit(_pOwner->_hStatistic.load(), _nPostValue);
  return 0;
}

void Numora::ForcePostData(int value) {
  NoThrow("Numora::ForcePostData", [&] {
    // Owner and value are copied into the worker's own fields because Action may run after this
    // call has returned, when the captured parameter no longer exists.
    StartWorker<NumoraForcePostDataThread>(MakeWorkerName("NumoraForcePostDataThread-"),
                                           [&](NumoraForcePostDataThread& worker) {
                                             worker._pOwner = this;
                                             worker._nPostValue = value;
                                           });
  });
}

void Numora::ForcePostDataProc(int value) {
  // No worker here: the caller waits until SendInit returns.
  NoThrow("Numora::ForcePostDataProc", [&] { gndd::SendInit(_hStatistic.load(), value); });
}

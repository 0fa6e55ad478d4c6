// Forced uploads, on a worker or on the caller's thread.
#include <memory>
#include <utility>

#include "common/no_throw.h"
#include "common/worker_name.h"
#include "numora/numora.h"
#include "reporter/force_post_data_thread.h"

NumoraForcePostDataThread::NumoraForcePostDataThread(std::string name)
    : BaseThread(std::move(name)) {
  _bAutoDelete = true;
}

int NumoraForcePostDataThread::Action() {
  if (_pOwner == nullptr) return 0;
  gndd::SendInit(_pOwner->_hStatistic.load(), _nPostValue);
  return 0;
}

void Numora::ForcePostData(int value) {
  NoThrow([&] {
    auto worker =
        std::make_unique<NumoraForcePostDataThread>(MakeWorkerName("NumoraForcePostDataThread-"));
    worker->_pOwner = this;
    worker->_nPostValue = value;
    worker.release()->Run();  // the framework owns the worker from here on
  });
}

void Numora::ForcePostDataProc(int value) {
  NoThrow([&] { gndd::SendInit(_hStatistic.load(), value); });
}

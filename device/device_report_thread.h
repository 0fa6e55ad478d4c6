// The worker that hands one phone's device record to the statistics library.
#pragma once

#include "numora/host/base_thread.h"
#include "numora/host/statistics_library.h"

class NumoraThread : public BaseThread {
 public:
  explicit NumoraThread(std::string name);
  // Releases the record and its texts, if one was set.
  ~NumoraThread() override;

  int Action() override;

  StatisticHandle _hStatHandle = 0;
  // An owned-texts record; the worker owns it from the moment it is set.
  DevInfoRecord* _pDevInfo = nullptr;
};

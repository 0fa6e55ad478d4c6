// The worker that makes the statistics library post its data.
#pragma once

#include <string>

#include "numora/host/base_thread.h"

class Numora;

class NumoraForcePostDataThread : public BaseThread {
 public:
  explicit NumoraForcePostDataThread(std::string name);

  // Reads the owner's handle when it runs, so a Start() completed in between is seen.
  int Action() override;

  Numora* _pOwner = nullptr;  // not owned; outlives the worker
  int _nPostValue = 0;
};

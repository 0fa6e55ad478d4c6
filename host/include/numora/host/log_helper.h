// The host's debug log.
#pragma once

#include <string>

#include "numora/host/api_export.h"
#include "numora/host/wide_text.h"

class HOST_FRAMEWORK_API LogHelper {
 public:
  static LogHelper* GetInstance();
  // Writes one diagnostic line; safe from any thread.
  virtual void WriteDebug(const WideString& line) = 0;

 protected:
  ~LogHelper() = default;
};

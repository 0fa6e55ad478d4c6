// The host's configuration object. The module reads its data members directly.
#pragma once

#include <string>

#include "numora/host/api_export.h"
#include "numora/host/wide_text.h"

class HOST_FRAMEWORK_API CConfig {
 public:
  static CConfig* GetInstance();

  // Directories end with their separator; names are appended to them directly.
  WideString _strDataFileDir;  // holds the statistics data file
  WideString _strVersionFile;  // its file version is reported as the host's version
  WideString _strDataDir;      // the host's data directory
  std::string _strChannelID;   // distribution channel; empty means "ask the registry"
  WideString _strInitExtra;
  int _nInitParam = 0;

  // The statistics library's application key: 48 lowercase hexadecimal characters.
  // A secret: pass it on, never log it.
  std::string _strAppKey = "7b2e90c4d1f83a6e5c09b7d2e4a1f86c3d5e7a9b0c2f4e61";
};

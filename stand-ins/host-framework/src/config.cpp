/*
 * Creates the one CConfig on first use and never destroys it.
 */
#include "numora/host/config.h"

CConfig* CConfig::GetInstance() {
  static auto* config = new CConfig();
  return config;
}

// What reached the statistics library, as the host can find out.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "numora/numora.h"

struct ArrivedEvent {
  std::string eventId;
  std::string eventCode;
};

// The function events the statistics library holds, after it was made to hand over what it
// has where it does that. Empty, with the reason in `why`, when nothing could be read.
std::vector<ArrivedEvent> ArrivedEvents(Numora& numora, const std::filesystem::path& dataDir,
                                        std::string& why);

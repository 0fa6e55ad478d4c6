// What a host or a test can see of the message hub beyond the module's interface.
#pragma once

#include <cstddef>
#include <vector>

#include "numora/host/api_export.h"

class IHandler;
class IMessage;

namespace host_framework {

struct HandleRecord {
  const IHandler* handler;
  const IMessage* message;
};

// The most recent RecordHandle calls, oldest first (at most kKeptHandleRecords of them).
inline constexpr std::size_t kKeptHandleRecords = 256;
HOST_FRAMEWORK_API std::vector<HandleRecord> RecentHandleRecords();
// All RecordHandle calls since the process started or the last Clear.
HOST_FRAMEWORK_API std::size_t HandleRecordCount();
HOST_FRAMEWORK_API void ClearHandleRecords();

// The attached handlers and providers, in attach order.
HOST_FRAMEWORK_API std::vector<const IHandler*> AttachedHandlers();

}  // namespace host_framework

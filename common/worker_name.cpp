/*
 * Builds a worker's name from a prefix and a number drawn anew on each call.
 */
#include "common/worker_name.h"

#include "numora/host/message_center.h"
#include "numora/host/utilities.h"

namespace numora::detail {

std::string MakeWorkerName(const char* prefix) {
  const int number = Singleton::GetThreadManager()->GetGUID();
  return prefix + CStrOperation::Int2string(number);
}

}  // namespace numora::detail

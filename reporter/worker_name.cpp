/*
 * Joins the caller's prefix and the text of a thread manager number.
 */
#include "reporter/worker_name.h"

#include "host/message_center.h"
#include "host/utilities.h"

std::string MakeWorkerName(const char* prefix) {
  const int number = Singleton::GetThreadManager()->GetGUID();
  return prefix + CStrOperation::Int2string(number);
}

/*
 * Fills in the request, then has the message center answer into the same object.
 */
#include "device/device_query.h"

#include "numora/host/message_center.h"

void QueryDeviceInfo(RequestDeviceInfoCacheMsg& query, const WideString& deviceId,
                     std::int32_t requestTag) {
  query.requestTag = requestTag;
  query.deviceId = deviceId;
  Singleton::GetMessageCenter()->GetData(&query);
}

// The device query through the hub.
#include "device/device_query.h"

#include <gtest/gtest.h>

#include "test_host.h"

// Checks how QueryDeviceInfo fills the caller's message: it passes the phone id and a request tag
// through the hub, and a provider such as DeviceCache writes its answer into the info of that same
// message. Without a provider, or when the provider does not know the phone, the info keeps its
// defaults, so callers cannot tell the two apart. The tag tells who asks: -1 for a device report,
// 0 for a function event.
TEST(DeviceQuery, WithoutProviderTheAnswerKeepsItsDefaults) {
  RequestDeviceInfoCacheMsg query;
  QueryDeviceInfo(query, WIDE_TEXT("phone"), kDeviceReportRequestTag);

  const AblDeviceInfo& info = query.info;
  EXPECT_TRUE(info.deviceKey.empty());
  EXPECT_TRUE(info.wifiMac.empty());
  for (const auto& detail : info.detail.details) EXPECT_TRUE(detail.empty());
  EXPECT_EQ(info.detail.details.size(), 33u);
  EXPECT_EQ(info.flag0, 1);
  EXPECT_EQ(info.flag1, 1);
  EXPECT_EQ(info.flag2, 1);
  EXPECT_EQ(info.flag3, 0);
  EXPECT_EQ(info.detail.osType, 0);
  EXPECT_EQ(static_cast<std::uint32_t>(info.detail.platform), 0u);
}

// The answer comes back through the message itself, so a copy made on the way would be filled in
// its place and the caller would see defaults.
TEST(DeviceQuery, ProviderIsHandedTheCallersOwnMessage) {
  DeviceCache cache;
  cache.Add(WIDE_TEXT("phone"), MakeAndroid(WIDE_TEXT("356938035643809")));
  RequestDeviceInfoCacheMsg query;
  QueryDeviceInfo(query, WIDE_TEXT("phone"), kFunctionEventRequestTag);

  const auto queries = cache.Queries();
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].address, &query) << "the query path must not copy the message";
  EXPECT_EQ(queries[0].deviceId, WIDE_TEXT("phone"));
  EXPECT_EQ(queries[0].requestTag, 0);
  EXPECT_EQ(query.info.detail.details[1], WIDE_TEXT("356938035643809"));
}

// The cache still notes a query that it cannot answer, which lets tests count such queries.
TEST(DeviceQuery, UnknownPhoneLeavesDefaults) {
  DeviceCache cache;
  cache.Add(WIDE_TEXT("known"), MakeAndroid(WIDE_TEXT("1")));
  RequestDeviceInfoCacheMsg query;
  QueryDeviceInfo(query, WIDE_TEXT("unknown"), kDeviceReportRequestTag);
  EXPECT_TRUE(query.info.deviceKey.empty());
  EXPECT_EQ(cache.Queries().at(0).requestTag, -1);
}

// Changing one character in the copy would show through in the original if the two shared a text
// buffer.
TEST(DeviceQuery, CopyHasEqualMembersWithIndependentTexts) {
  RequestDeviceInfoCacheMsg original;
  original.deviceId = WIDE_TEXT("phone");
  original.requestTag = -1;
  original.info = MakeIphone(WIDE_TEXT("00008030-001A"));
  original.info.flag4 = 9;

  RequestDeviceInfoCacheMsg copy(original);
  EXPECT_EQ(copy.deviceId, original.deviceId);
  EXPECT_EQ(copy.requestTag, original.requestTag);
  EXPECT_EQ(copy.info.deviceKey, original.info.deviceKey);
  EXPECT_EQ(copy.info.detail.details, original.info.detail.details);
  EXPECT_EQ(copy.info.wifiMac, original.info.wifiMac);
  EXPECT_EQ(copy.info.flag4, 9);

  copy.deviceId[0] = WIDE_TEXT('X');
  copy.info.detail.details[14][0] = WIDE_TEXT('X');
  EXPECT_EQ(original.deviceId, WIDE_TEXT("phone"));
  EXPECT_EQ(original.info.detail.details[14], WIDE_TEXT("00008030-001A"));
}

// The results can be checked by position because the device report makes its query while Send()
// runs, before the function event is even created.
TEST(DeviceQuery, DeviceReportAndFunctionEventUseTheirOwnTags) {
  ResetRecorder();
  DeviceCache cache;
  cache.Add(WIDE_TEXT("A"), MakeAndroid(WIDE_TEXT("1")));
  Numora& n = ReporterWithHandle(1);

  NotifyLoadDeviceInfoFinishMsg load;
  load.deviceId = WIDE_TEXT("A");
  load.Send();
  n.SendFunctionStatistic("e", "c", WIDE_TEXT("A"));
  WaitForWorkersOrFail();

  const auto queries = cache.Queries();
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_EQ(queries[0].deviceId, WIDE_TEXT("A"));
  EXPECT_EQ(queries[0].requestTag, -1);
  EXPECT_EQ(queries[1].deviceId, WIDE_TEXT("A"));
  EXPECT_EQ(queries[1].requestTag, 0);
}

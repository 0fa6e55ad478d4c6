// A fixture for tests of the hub and of message dispatch: it starts with no handler attached
// and no recorded handling, and fails the test if a message copy outlives it.
#pragma once

#include <gtest/gtest.h>

#include "host_framework/hub.h"
#include "hub_doubles.h"

class HubTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_framework::AttachedHandlers().empty()) << "a handler outlived its test";
    host_framework::ClearHandleRecords();
    liveAtStart_ = ProbeMsg::live.load();
  }

  void TearDown() override {
    EXPECT_EQ(ProbeMsg::live.load(), liveAtStart_) << "a message copy was leaked";
  }

  int liveAtStart_ = 0;
};

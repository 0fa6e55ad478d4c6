#include <gtest/gtest.h>

#include "test_host.h"

TEST(Lifecycle, Smoke) {
  REQUIRE_FRESH_PROCESS();
  Numora* n = Numora::GetInstance();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(Numora::GetInstance(), n);
}

// Starts and ends the engine around each test.
#pragma once

#include <gtest/gtest.h>

#include "vornex/vornex.h"

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override { InitVornexSDK(); }
    void TearDown() override { KillVornexSDK(); }
};

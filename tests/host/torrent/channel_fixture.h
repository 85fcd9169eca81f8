#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "embedding/encodable_value.h"
#include "support/engine/engine_channel_harness.h"

namespace ovra::torrent_test {

using testing::CallOutcome;
using testing::EngineTestClock;
using testing::loopbackEngineOptions;
using testing::pumpUntil;

// The engine's channel tests: a host started with loopback settings and listened to before each test; a
// failed test prints what the engine logged.
class ChannelFixture : public ::testing::Test, public testing::EngineChannelHarness {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// Reads a key of a map value, failing the test when it is missing.
const EncodableValue &at(const EncodableMap &m, const std::string &key);
const EncodableMap &fileEntryOf(const EncodableMap &snapshot, int32_t fileIndex);

}  // namespace ovra::torrent_test

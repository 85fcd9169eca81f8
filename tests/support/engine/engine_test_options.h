#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/torrent/engine_types.h"

namespace ovra::testing {

// The engine's clock in tests: the system clock plus an offset the test moves forward, so deadlines and
// throttles can be crossed without waiting. Copies share one offset.
struct EngineTestClock {
  std::shared_ptr<std::atomic<int64_t>> offset = std::make_shared<std::atomic<int64_t>>(0);
  std::function<int64_t()> fn() const;
  void advance(int64_t ms) const { offset->fetch_add(ms); }
};

// Loopback-only engine settings: TCP only, no DHT/LSD/UPnP/NAT-PMP, no built-in trackers, several
// connections per address (every peer is 127.0.0.1), a one-second reconnect time, a fresh port.
EngineOptions loopbackEngineOptions(const std::string &metadataDir, const EngineTestClock &clock,
                                    std::vector<std::string> listen = {"127.0.0.1:0"});

}  // namespace ovra::testing

/*
 * Builds engine settings with peer discovery and port mapping switched off, and supplies a
 * millisecond clock that tests can push forward.
 */
#include "support/engine/engine_test_options.h"

#include <chrono>

namespace ovra::testing {

std::function<int64_t()> EngineTestClock::fn() const {
  // The returned function owns a share of the offset, so it can outlive this object and still
  // follows advance() on any copy: advance(60000) puts it one minute ahead.
  auto off = offset;
  return [off] {
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return static_cast<int64_t>(now) + off->load();
  };
}

EngineOptions loopbackEngineOptions(const std::string &metadataDir, const EngineTestClock &clock,
                                    std::vector<std::string> listen) {
  EngineOptions o;
  o.listenInterfaces = std::move(listen);
  o.enableDht = false;
  o.enableLsd = false;
  o.enableUpnp = false;
  o.enableNatpmp = false;
  o.enableUtp = false;
  o.useBuiltInTrackers = false;
  o.allowMultipleConnectionsPerIp = true;
  o.minReconnectSeconds = 1;
  o.metadataDirectory = metadataDir;
  o.clock = clock.fn();
  return o;
}

}  // namespace ovra::testing

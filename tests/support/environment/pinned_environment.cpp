// Every test binary runs in Asia/Shanghai, the zone the expectations of local times are written for,
// whether ctest starts it (which sets the same zone) or a developer or the shuffled run does. It runs
// before main, so before Qt or any test reads the local zone; child processes inherit it.

#include <cstdlib>
#include <ctime>

namespace {

const bool pinnedTestZone = [] {
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  return true;
}();

}  // namespace

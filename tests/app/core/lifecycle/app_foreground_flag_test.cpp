/*
 * Drives a foreground flag through a lifecycle source and records the changes it signals.
 */
#include "app/core/lifecycle/app_foreground_flag.h"
#include "app/core/lifecycle/app_lifecycle_source.h"

#include <gtest/gtest.h>

#include <vector>

namespace ovra {
namespace {

using State = AppLifecycleState;

TEST(AppForegroundFlagTest, ForegroundFlagFollowsResumedOnly) {
  AppLifecycleSource source;
  AppForegroundFlag flag(source);
  std::vector<bool> changes;
  QObject::connect(&flag, &AppForegroundFlag::foregroundChanged, [&](bool now) { changes.push_back(now); });
  EXPECT_TRUE(flag.foreground());
  // The flag starts true, so the first resumed signals nothing; inactive gives false, hidden and
  // paused repeat it silently, and the last resumed gives true.
  for (State state : {State::resumed, State::inactive, State::hidden, State::paused, State::resumed})
    source.apply(state);
  EXPECT_EQ(changes, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace ovra

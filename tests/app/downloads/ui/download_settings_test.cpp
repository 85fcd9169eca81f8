// The download settings section: the plus button's caps and the concurrency line that actually runs.

#include "app/downloads/ui/download_settings_section.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>

namespace ovra {
namespace {

UserSettings withConcurrency(int value) {
  UserSettings s;
  s.maxConcurrentTasks = value;
  return s;
}

TEST(DownloadSettings, PlusStopsAtTheEntitledAndTheHardCap) {
  struct Case {
    int setting;
    std::optional<int> entitled;
    // The value to store, or none when the step up is refused.
    std::optional<int> stored;
    const char *toast;
    bool exchange;
  };
  // A step goes up by one if it stays within both caps: 3 becomes 4 under an entitled 5 and a hard
  // cap of 8. At the entitled cap an exchange is offered; at 8 it isn't, even with 10 entitled.
  const Case cases[] = {
      {3, 3, std::nullopt, "当前并发已到上限，可用晶石兑换提升", true},
      {3, std::nullopt, 4, nullptr, false},  // entitlements not loaded
      {8, 10, std::nullopt, "同时下载文件数已达上限（最多 8 个）", false},
      {3, 0, 4, nullptr, false},  // an entitled count of 0 is no cap
      {3, 5, 4, nullptr, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.setting);
    const ConcurrencyIncrease d = increaseConcurrencySetting(withConcurrency(c.setting), c.entitled, 8);
    EXPECT_EQ(d.store, c.stored);
    EXPECT_EQ(d.toast, c.toast ? std::optional<QString>(QString::fromUtf8(c.toast)) : std::nullopt);
    EXPECT_EQ(d.offersExchange, c.exchange);
  }
}

TEST(DownloadSettings, SectionShowsTheConcurrencyInEffectAndDisablesMinusAtTheMinimum) {
  std::vector<UserSettings::Update> updates;
  DownloadSettingsEnv env;
  // Updates are only recorded, not fed back, so the section keeps the settings it was last given.
  env.update = [&updates](const UserSettings::Update &u) { updates.push_back(u); };
  DownloadSettingsSection section(env);
  section.setSettings(withConcurrency(5));
  section.setEntitledConcurrency(3);
  auto *effective = section.findChild<QLabel *>(QStringLiteral("concurrency_effective"));
  // The section is never shown, so isVisible() would be false for every child; isHidden() tells
  // whether the label itself was hidden.
  EXPECT_FALSE(effective->isHidden());
  EXPECT_EQ(effective->text(), QStringLiteral("实际生效 3"));
  // 1 is below the entitled 3, so it runs as set and the line for the effective value goes away.
  section.setSettings(withConcurrency(1));
  EXPECT_FALSE(section.findChild<QPushButton *>(QStringLiteral("concurrency_minus"))->isEnabled());
  EXPECT_TRUE(effective->isHidden());
  section.findChild<QPushButton *>(QStringLiteral("concurrency_plus"))->click();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].maxConcurrentTasks, 2);
  // Device switches are not on this platform.
  for (QLabel *label : section.findChildren<QLabel *>()) EXPECT_NE(label->text(), QStringLiteral("共享加速"));
}

}  // namespace
}  // namespace ovra

// The growth pages in their states over the fake service on loopback: the welfare centre signed out,
// loading and with content and a notice; the benefits page with its pager, empty and filtered empty; the
// records sheet's two tabs; the exchange confirmation; the growth centre loading, failed and with content.

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/app_config.h"
#include "app/core/container/service_container.h"
#include "app/core/net/memory_secure_store.h"
#include "app/data/core_providers.h"
#include "app/growth/domain/core/growth_providers.h"
#include "app/growth/domain/crystals/crystal_providers.h"
#include "app/growth/ui/core/growth_centre_page.h"
#include "app/growth/ui/crystals/benefit_texts.h"
#include "app/growth/ui/crystals/benefits_page.h"
#include "app/growth/ui/crystals/benefits_page_state.h"
#include "app/growth/ui/crystals/crystal_records_sheet.h"
#include "app/growth/ui/welfare/reward_burst.h"
#include "app/growth/ui/welfare/welfare_page.h"
#include "app/growth/ui/welfare/welfare_page_state.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/ui/kit.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"
#include "tools/gallery/gallery_frame.h"
#include "tools/gallery/gallery_registry.h"
#include "tools/gallery/provider_settle.h"

namespace ovra::gallery {

namespace growth_sheets {

using testing::FakeReply;
using testing::FakeService;

// One fake service shared by the growth pages, started on the first call. It is not deleted here,
// so containers can keep talking to it after their builder has returned. What one page scripts
// stays for the next, which is why the builders that use it begin with resetState().
FakeService &service() {
  static FakeService *running = [] {
    auto *s = new FakeService(testing::FakeServiceState::withDemoAccount());
    s->start();
    s->state().issueTokens();
    return s;
  }();
  return *running;
}

// A signed-in container over the fake service, owned by the page it is handed to.
ServiceContainer *containerFor(QWidget *owner) {
  // The store is filled before the container exists, because it is handed over as an override at
  // construction. The token is one the fake service issued itself.
  auto secrets = std::make_shared<MemorySecureStore>();
  testing::awaitTask(secrets->write(QStringLiteral("auth_token"), service().state().accessToken));
  testing::awaitTask(secrets->write(QStringLiteral("current_user_id"), QStringLiteral("u-demo")));
  AppConfig config;
  config.apiBaseUrl = service().apiBaseUrl();
  config.clientVersion = QStringLiteral("1.0.0");
  auto *container = new ServiceContainer(ServiceContainer::Options{
      {appEnvironmentProvider.overrideWith(config), secureStoreProvider.overrideWith(secrets)}, {}, nullptr});
  // The page becomes the parent, so deleting the page deletes the container and callers must not.
  container->setParent(owner);
  return container;
}

// Builds a page while the account hook answers "signed in" (or the given presence).
template <class Build>
QWidget *withPresence(UserPresence presence, Build build) {
  // The hook is shared by the whole process, so the old one is put aside and restored after the
  // build. A page must subscribe while build() runs to get this presence; a later subscription
  // reaches the restored hook.
  auto saved = featureHooks().watchCurrentUser;
  // The callback runs at once, inside the subscribing call. No later change follows, so an empty
  // WatchHandle is enough.
  featureHooks().watchCurrentUser = [presence](ServiceContainer &,
                                               std::function<void(const CurrentUserState &)> callback) {
    CurrentUserState state{presence, std::nullopt};
    if (presence == UserPresence::signedIn)
      state.user = ShellUser{QStringLiteral("u-demo"), QStringLiteral("本地用户"), {}};
    callback(state);
    return WatchHandle();
  };
  QWidget *page = build();
  featureHooks().watchCurrentUser = std::move(saved);
  return page;
}

// Clears what an earlier page left on the shared service. Without it a reply delayed for a loading
// page would hold up the next page's reads, and a catalogue set by benefits() would show up
// elsewhere.
void resetState() {
  service().clearScripts();
  service().state().growth = nlohmann::json::object();
}

// Order matters: reset service, container, settled or delayed reads, then the page. refreshing and
// notice act on the finished page, so they come last.
QWidget *welfare(UserPresence presence, bool loaded, bool notice, bool dark, bool refreshing = false) {
  resetState();
  QWidget *page = pageHolder(dark);
  ServiceContainer *container = containerFor(page);
  if (loaded) {
    settleProvider(*container, growthProfileProvider);
    settleProvider(*container, growthTasksProvider);
    settleProvider(*container, crystalBalanceProvider);
    settleProvider(*container, crystalRulesProvider);
  } else {
    // Each reply is held for 600000 ms, ten minutes, so the reads are still open when the page is
    // returned. The scripts must be in place before the page is built, since a read already
    // answered can't be held back.
    for (const char *path : {"/growth/profile", "/growth/tasks", "/speed-stone/balance", "/speed-stone/rules"})
      service().script("GET", QString::fromLatin1(path), FakeReply::json(200, nlohmann::json::object()).delayed(600000),
                       -1);
  }
  QWidget *welfarePage = withPresence(
      presence, [&] { return new WelfarePage(*container, nullptr, SystemClock::instance(), SystemClock::instance()); });
  page->layout()->addWidget(welfarePage);
  auto *w = static_cast<WelfarePage *>(welfarePage);
  if (loaded) {
    // The page reads the balance again once it is shown; the picture shows the answer.
    QCoreApplication::processEvents();
    settleProvider(*container, crystalBalanceProvider);
  }
  w->rebuildNow();
  // The balance is made to hang only now. Scripted earlier, it would make settleProvider() above
  // wait the ten minutes too.
  if (refreshing) {
    // A pull whose first read has not come back: the indicator shows over the content.
    service().script("GET", "/speed-stone/balance", FakeReply::json(200, nlohmann::json::object()).delayed(600000), -1);
    spawnGuarded(w->pullRefresh());
  }
  // The total agrees with the text: 42 less the chest's 30 and the level's 2 leaves 10 for signing
  // in.
  if (notice) {
    w->state()->showRewardNotice(42, QStringLiteral("连续签到 7 天 · 含连签宝箱 +30 · 等级加成 +2"),
                                 QStringLiteral("签到成功"));
    // Each burst is held halfway, so the picture doesn't depend on how far the animation has run.
    // The search follows the notice so that it finds bursts made by it.
    for (RewardBurst *burst : w->findChildren<RewardBurst *>()) burst->holdAt(0.5);
  }
  return page;
}

// variant chooses the catalogue: pager, empty or filtered. The rules are set before the provider
// is settled, because the page draws from that answer.
QWidget *benefits(const char *variant, bool dark) {
  resetState();
  // As a std::string, == compares the text and not the addresses of two literals.
  const std::string kind = variant;
  if (kind == "pager") {
    nlohmann::json products = nlohmann::json::array();
    // Eleven cards and the one product after the loop make twelve entries. For i = 11 the code is
    // acc_11, the cost 110 and the value 11.
    for (int i = 1; i <= 11; ++i)
      products.push_back({{"code", "acc_" + std::to_string(i)},
                          {"name", "加速卡 ×" + std::to_string(i)},
                          {"scene", "ACCELERATE"},
                          {"cost", 10 * i},
                          {"value", i},
                          {"durationMinutes", 30}});
    products.push_back({{"code", "conc_1"}, {"name", "并发 +1"}, {"scene", "CONCURRENT"}, {"cost", 60}, {"value", 1}});
    service().state().growth["rules"] = {{"products", products},
                                         {"rewards", {{{"source", "INVITE"}, {"label", "邀请好友"}, {"amount", 100}}}},
                                         {"signIn", {{"ladder", {5, 10, 30}}, {"chest", 50}}}};
    // levelBonusBytes is a string of digits, not a JSON number: 10737418240 is 10 × 1024 × 1024 ×
    // 1024, or 10 GiB.
    service().state().entitlement = {
        {"accelerationCards", 3}, {"levelBonusBytes", "10737418240"}, {"rewardConcurrent", 1}};
  } else if (kind == "empty") {
    service().state().growth["rules"] = {{"products", nlohmann::json::array()}};
  } else if (kind == "filtered") {
    // The catalogue isn't empty here: its one product is ACCELERATE, while the filter selected
    // below is CAPACITY, so nothing matches.
    service().state().growth["rules"] = {
        {"products",
         {{{"code", "acc_3"}, {"name", "加速卡 ×3"}, {"scene", "ACCELERATE"}, {"cost", 30}, {"value", 3}}}}};
  }
  QWidget *page = pageHolder(dark);
  ServiceContainer *container = containerFor(page);
  settleProvider(*container, welfareOverviewProvider);
  QWidget *benefitsPage = withPresence(UserPresence::signedIn, [&] { return new BenefitsPage(*container); });
  page->layout()->addWidget(benefitsPage);
  auto *b = static_cast<BenefitsPage *>(benefitsPage);
  // Selected before rebuildNow(), so that the rebuild draws the filtered list.
  if (kind == "filtered") b->state()->selectFilter(QStringLiteral("CAPACITY"));
  b->rebuildNow();
  return page;
}

QWidget *records(CrystalRecordsMenu::Tab tab, bool dark) {
  CrystalRecordsMenu::Pending<SpeedStoneExchangeOrder> orders{true, false, {}};
  // The names repeat every 5 orders and the days every 14: i = 13 falls on 14 December and i = 14
  // on the 1st again. The pending ones are i = 3, 10, 17 and 24; they get no completion time.
  for (int i = 0; i < 31; ++i) {
    SpeedStoneExchangeOrder order;
    order.productName = QStringLiteral("加速卡 ×%1").arg(i % 5 + 1);
    order.cost = 30;
    if (i % 7 == 3)
      order.status = QStringLiteral("PENDING");
    else
      order.completedAt = QDateTime(QDate(2026, 12, 1 + i % 14), QTime(9, 30), Qt::UTC);
    orders.items.push_back(order);
  }
  CrystalRecordsMenu::Pending<SpeedStoneTransaction> ledger{true, false, {}};
  // A gain, a loss and a zero amount, each line with its own type. The zero line is also the one
  // left without a description.
  const std::vector<std::pair<int, SpeedStoneTransactionType>> lines = {{5, SpeedStoneTransactionType::signIn},
                                                                        {-30, SpeedStoneTransactionType::exchange},
                                                                        {10, SpeedStoneTransactionType::task},
                                                                        {0, SpeedStoneTransactionType::manual},
                                                                        {100, SpeedStoneTransactionType::register_}};
  for (const auto &[amount, type] : lines) {
    SpeedStoneTransaction t;
    t.amount = amount;
    t.type = type;
    t.createdAt = QDateTime(QDate(2026, 12, 14), QTime(8, 5), Qt::UTC);
    if (amount != 0) t.description = QStringLiteral("第 2 天签到");
    ledger.items.push_back(t);
  }
  QWidget *page = pageHolder(dark);
  auto *menu = new CrystalRecordsMenu(orders, ledger);
  menu->showTab(tab);
  page->layout()->addWidget(buildCrystalRecordsSheet(menu, 820));
  static_cast<QVBoxLayout *>(page->layout())->addStretch(1);
  return page;
}

// Draws the confirmation as a card on the page, since a builder has to return a widget and can't
// wait in an open dialog. Nothing is connected to the two buttons.
QWidget *exchangeDialog(bool dark) {
  QWidget *page = pageHolder(dark);
  BenefitProduct product = BenefitProduct::fromJson(
      {{"code", "vip_7"}, {"name", "会员 7 天"}, {"scene", "VIP"}, {"cost", 300}, {"vipDays", 7}});
  const AppTheme &theme = themeOf(page);
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->addWidget(makeThemedLabel(QStringLiteral("兑换确认"), theme.text.titleMedium.withWeight(700),
                                    [](const AppTheme &t) { return t.colors.onSurface; }));
  QLabel *text = makeThemedLabel(product.name + u'\n' + QStringLiteral("消耗 %1 极速晶石").arg(product.cost) + u'\n' +
                                     describeBenefitProduct(product),
                                 theme.text.bodyMedium, [](const AppTheme &t) { return t.colors.onSurface; });
  // The card is 400 wide with 24 of padding on the left and right, which leaves at most 352 for a
  // line of text.
  text->setWordWrap(true);
  column->addWidget(text);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(makeThemedButton(QStringLiteral("取消"), ButtonVariant::text));
  buttons->addWidget(makeThemedButton(QStringLiteral("立即兑换"), ButtonVariant::filled));
  column->addLayout(buttons);
  AppCard::Options options;
  options.elevated = true;
  options.padding = QMargins(24, 20, 24, 16);
  auto *card = new AppCard(content, options);
  card->setFixedWidth(400);
  auto *center = static_cast<QVBoxLayout *>(page->layout());
  center->addStretch(1);
  center->addWidget(card, 0, Qt::AlignCenter);
  center->addStretch(1);
  return page;
}

// The variants are loading, error, refreshing and content. content has no branch of its own and
// takes the service's unscripted answer.
QWidget *growthCentre(const char *variant, bool dark) {
  resetState();
  const std::string kind = variant;
  QWidget *page = pageHolder(dark);
  if (kind == "loading")
    service().script("GET", "/growth/profile", FakeReply::json(200, nlohmann::json::object()).delayed(600000), -1);
  if (kind == "error") service().script("GET", "/growth/profile", FakeReply::json(403, {{"message", "forbidden"}}), -1);
  ServiceContainer *container = containerFor(page);
  // Skipped for loading, where it would wait out the ten-minute delay. For error it lets the 403
  // arrive before the page is built.
  if (kind != "loading") settleProvider(*container, growthProfileProvider);
  auto *centre = new GrowthCentrePage(*container);
  page->layout()->addWidget(centre);
  // The first read has been answered by now, so this script delays only the read that refresh()
  // starts.
  if (kind == "refreshing") {
    service().script("GET", "/growth/profile", FakeReply::json(200, nlohmann::json::object()).delayed(600000), -1);
    spawnGuarded(centre->refresh());
  }
  return page;
}

}  // namespace growth_sheets

// The macro defines a static registrar that stores the lambda during static initialization. No
// widget is made until the gallery calls it, when the application object can exist. The name is
// the stem of the PNG files, so two pages must not share one.
OVRA_GALLERY_PAGE("welfare_signed_out",
                  [] { return growth_sheets::welfare(UserPresence::signedOut, false, false, false); });
OVRA_GALLERY_PAGE("welfare_loading",
                  [] { return growth_sheets::welfare(UserPresence::signedIn, false, false, false); });
OVRA_GALLERY_PAGE("welfare_content", [] { return growth_sheets::welfare(UserPresence::signedIn, true, true, false); });
OVRA_GALLERY_PAGE("welfare_content_dark",
                  [] { return growth_sheets::welfare(UserPresence::signedIn, true, true, true); });
OVRA_GALLERY_PAGE("welfare_refreshing",
                  [] { return growth_sheets::welfare(UserPresence::signedIn, true, false, false, true); });
OVRA_GALLERY_PAGE("welfare_refreshing_dark",
                  [] { return growth_sheets::welfare(UserPresence::signedIn, true, false, true, true); });
OVRA_GALLERY_PAGE("benefits_pager", [] { return growth_sheets::benefits("pager", false); });
OVRA_GALLERY_PAGE("benefits_pager_dark", [] { return growth_sheets::benefits("pager", true); });
OVRA_GALLERY_PAGE("benefits_empty", [] { return growth_sheets::benefits("empty", false); });
OVRA_GALLERY_PAGE("benefits_filtered_empty", [] { return growth_sheets::benefits("filtered", false); });
OVRA_GALLERY_PAGE("benefits_records_orders",
                  [] { return growth_sheets::records(CrystalRecordsMenu::Tab::orders, false); });
OVRA_GALLERY_PAGE("benefits_records_ledger",
                  [] { return growth_sheets::records(CrystalRecordsMenu::Tab::ledger, false); });
OVRA_GALLERY_PAGE("benefits_records_ledger_dark",
                  [] { return growth_sheets::records(CrystalRecordsMenu::Tab::ledger, true); });
OVRA_GALLERY_PAGE("benefits_exchange_dialog", [] { return growth_sheets::exchangeDialog(false); });
OVRA_GALLERY_PAGE("growth_centre_loading", [] { return growth_sheets::growthCentre("loading", false); });
OVRA_GALLERY_PAGE("growth_centre_error", [] { return growth_sheets::growthCentre("error", false); });
OVRA_GALLERY_PAGE("growth_centre_content", [] { return growth_sheets::growthCentre("content", false); });
OVRA_GALLERY_PAGE("growth_centre_refreshing", [] { return growth_sheets::growthCentre("refreshing", false); });
OVRA_GALLERY_PAGE("growth_centre_content_dark", [] { return growth_sheets::growthCentre("content", true); });

}  // namespace ovra::gallery

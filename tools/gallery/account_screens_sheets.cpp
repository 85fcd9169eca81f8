// The account and rights screens in their states: the home page by what is known of the rights, the
// membership page (tiers, days left, the retry line, the four ring pills), the capacity page (loading,
// error, no packs, the four pack statuses), the profile editor, the deactivation dialog, the mine
// header and rights row, the avatars and the capacity card.

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "app/account/ui/pages/capacity_page.h"
#include "app/account/ui/pages/home_page.h"
#include "app/account/ui/pages/membership_page.h"
#include "app/account/ui/pages/profile_edit_page.h"
#include "app/account/ui/views/avatar_preset.h"
#include "app/account/ui/views/capacity_card.h"
#include "app/account/ui/views/deactivate_account_dialog.h"
#include "app/account/ui/views/mine_account_header.h"
#include "app/account/ui/views/mine_rights_row.h"
#include "app/account/ui/views/user_avatar.h"
#include "app/core/net/memory_secure_store.h"
#include "app/data/core_providers.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/ui/kit.h"
#include "tools/gallery/gallery_registry.h"

namespace ovra::gallery {

namespace account_screens_sheets {

// Builds the account screens with made-up data and registers each state under a page name. Small
// makers such as rights(), summary() and pack() produce the values, screen functions such as
// membership() and capacity() hand them to the real widgets, and onPage() puts the result on a
// themed background. board() does the same for several small views at once. The registrations at
// the end only choose the arguments, so a new state usually needs one more entry there. Dates come
// from fixed values, not the clock.
constexpr qint64 kGiB = qint64(1) << 30;
constexpr qint64 kTiB = qint64(1) << 40;

// Wraps content in a page of its own and returns that page without a parent; the caller takes it
// over, and content goes with it.
QWidget *onPage(QWidget *content, bool dark, int margin = 0) {
  auto *page = new QWidget;
  // Has to precede themeOf(), which would otherwise give the colours of the default brightness.
  if (dark) setThemeBrightness(page, Brightness::dark);
  const AppTheme &theme = themeOf(page);
  // A child QWidget does not paint its palette's Window colour by itself; without this the colour
  // set below could stay invisible once the page is embedded.
  page->setAutoFillBackground(true);
  QPalette pal = page->palette();
  pal.setColor(QPalette::Window, theme.pageBackground);
  page->setPalette(pal);
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(margin, margin, margin, margin);
  content->setParent(page);
  column->addWidget(content);
  return page;
}

// A column of views on the page background, each under a small caption.
QWidget *board(const std::vector<std::pair<QString, QWidget *>> &views, bool dark) {
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(8);
  for (const auto &[caption, view] : views) {
    // Only the text style is taken from the light theme. The colour is left to a function of the
    // theme, because content joins its light or dark page only at the end.
    column->addWidget(makeThemedLabel(
        caption, lightTheme().text.labelSmall, [](const AppTheme &t) { return t.colors.onSurfaceVariant; }, content));
    view->setParent(content);
    column->addWidget(view);
    column->addSpacing(6);
  }
  // Takes up the spare height, so the views stay together at the top instead of spreading out.
  column->addStretch(1);
  return onPage(content, dark);
}

// The plain link panel needs a container only to be built.
ServiceContainer &galleryContainer() {
  // Declared before the container, so it is destroyed after it: the folder with the database is
  // removed only once this function's hold on the container is gone.
  static QTemporaryDir root;
  // Built on the first call and shared by later ones, so the home pages do not each open a
  // database.
  static std::shared_ptr<ServiceContainer> kept = [] {
    auto storage = std::make_shared<StorageService>([] { return root.path(); });
    // Done before the database directory is asked for in the next step.
    storage->initialize();
    // open() is a coroutine; waitFor() runs an event loop until it finishes, so the container gets
    // a database that is already open.
    auto database = QCoro::waitFor(db::AppDatabase::open(storage->databaseDirectory().absolutePath()));
    AppConfig config;
    // Points at this machine, so a request made by a page would not reach a real service.
    config.apiBaseUrl = QStringLiteral("http://127.0.0.1:9/api/v1");
    config.clientVersion = QStringLiteral("1.4.2+37");
    std::shared_ptr<SecureStore> secrets = std::make_shared<MemorySecureStore>();
    return std::shared_ptr<ServiceContainer>(createServiceContainer(
        {appEnvironmentProvider.overrideWith(config), storageServiceProvider.overrideWith(storage),
         appDatabaseProvider.overrideWith(database), secureStoreProvider.overrideWith(secrets)}));
  }();
  return *kept;
}

// Both tiers get 100 TiB of base capacity; vip adds a 2 TiB pack, which gives the 102 TiB total
// used in the vip summaries below. The expiry stays empty unless given.
Entitlements rights(MembershipTier tier, bool synced, std::optional<QDateTime> expire = std::nullopt) {
  Entitlements e;
  e.tier = tier;
  e.baseCapacityBytes = 100 * kTiB;
  e.packCapacityBytes = tier == MembershipTier::vip ? 2 * kTiB : 0;
  e.concurrency = tier == MembershipTier::vip ? 8 : 3;
  e.accelerationCards = tier == MembershipTier::vip ? 5 : 0;
  e.membershipExpireAt = expire;
  e.synced = synced;
  return e;
}

User reader(const QString &nickname, std::optional<QString> avatar, std::optional<QString> email) {
  User user;
  user.id = QStringLiteral("10086");
  user.nickname = nickname;
  user.avatarUrl = std::move(avatar);
  user.email = std::move(email);
  return user;
}

// Splits total into packs and base: 102 TiB becomes 2 TiB of packs and 100 TiB of base. The
// minimum keeps the base from going negative when the total is under 2 TiB. `used` is not limited
// to the total, so an overfull account can be shown.
CapacitySummary summary(qint64 used, qint64 total, bool synced) {
  CapacitySummary s;
  s.usage.usedBytes = used;
  s.usage.resourceCount = 42;
  s.totalBytes = total;
  s.baseBytes = total - std::min(total, 2 * kTiB);
  s.packBytes = std::min(total, 2 * kTiB);
  s.localDownloadedBytes = 37 * kGiB;
  s.synced = synced;
  return s;
}

// A fixed moment in UTC, so the days left on the membership page are the same on every run.
QDateTime now() { return QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC); }

// An empty value means nothing is known of the rights yet; it goes to rightsCardLook() as it is,
// which picks the card's look.
QWidget *home(const std::optional<Entitlements> &value, bool dark) {
  QWidget *panel = FeatureHooks().homeLinkPanel(galleryContainer());
  return onPage(HomePage::preview(rightsCardLook(value), panel), dark);
}

// Rights and capacity are separate states, so one can fail or load while the other has data.
QWidget *membership(const AsyncValue<Entitlements> &state, const AsyncValue<CapacitySummary> &capacity, bool dark) {
  const User user =
      reader(QStringLiteral("林间读书人"), QStringLiteral("preset:sparkle"), QStringLiteral("reader@example.com"));
  return onPage(MembershipPage::preview(state, user, now(), capacity), dark);
}

AsyncValue<Entitlements> vipFor(std::optional<QDateTime> expire) {
  return AsyncValue<Entitlements>::data(rights(MembershipTier::vip, true, expire));
}

// Makes the exception pointer without throwing; it stands for a failed load wherever a page needs
// one.
std::exception_ptr offline() { return std::make_exception_ptr(std::runtime_error("offline")); }

// The month, 1 to 12, sets the id and both dates: 9 gives "p-9", running from 1 September 2025 to
// 1 September 2026. Packs on one page need different months to keep their ids apart. The status is
// taken as given and not worked out from the dates.
CapacityPack pack(qint64 bytes, CapacityPackStatus status, int month) {
  CapacityPack p;
  p.id = QStringLiteral("p-%1").arg(month);
  p.capacityBytes = bytes;
  p.status = status;
  p.startAt = QDateTime(QDate(2025, month, 1), QTime(0, 0), Qt::UTC);
  p.expireAt = QDateTime(QDate(2026, month, 1), QTime(0, 0), Qt::UTC);
  return p;
}

QWidget *capacity(const AsyncValue<CapacitySummary> &usage, const AsyncValue<CapacityPacks> &packs, bool dark) {
  return onPage(CapacityPage::preview(usage, packs), dark);
}

QWidget *profile(bool withError, bool dark) {
  const User user =
      reader(QStringLiteral("林间读书人"), QStringLiteral("preset:gem"), QStringLiteral("reader@example.com"));
  // The services are left at their defaults, as the page is only looked at here.
  auto *page = new ProfileEditPage(user, ProfilePageServices{});
  if (withError) {
    // Looked up by object name, which must match the one the page gives its field: findChild()
    // returns null for an unknown name.
    page->findChild<QLineEdit *>(QStringLiteral("profile-nickname-field"))->clear();
    // Submitting with the nickname just emptied is what brings up the error state.
    page->submit();
  } else {
    // Differs from the user's own preset, gem, so the page shows a choice that has been changed
    // but not submitted.
    page->choose(QStringLiteral("preset:shield"));
  }
  return onPage(page, dark);
}

QWidget *deactivation(bool email, bool dark) {
  auto *backdrop = new QWidget;
  auto *center = new QVBoxLayout(backdrop);
  // Placed first, so the dialog is built in the page's theme.
  QWidget *page = onPage(backdrop, dark);
  // With and without an email address, since the dialog's labels are derived from the user.
  const User user = email ? reader(QStringLiteral("林间读书人"), std::nullopt, QStringLiteral("reader@example.com"))
                          : reader(QStringLiteral("林间读书人"), std::nullopt, std::nullopt);
  auto *dialog = new DeactivateAccountDialog(DeactivationLabels::of(&user), backdrop);
  // A QDialog is a top-level window even when it has a parent. Plain widget flags turn it into an
  // ordinary child, which the layout can centre on the backdrop.
  dialog->setWindowFlags(Qt::Widget);
  dialog->setFixedSize(420, 640);
  center->addWidget(dialog, 0, Qt::AlignCenter);
  return page;
}

QWidget *accountViews(bool dark) {
  const User user =
      reader(QStringLiteral("林间读书人"), QStringLiteral("preset:cloud"), QStringLiteral("reader@example.com"));
  // Tests wrapping and cutting off of the nickname, and the header without an email line.
  const User longName =
      reader(QStringLiteral("一个名字非常非常长的读者，长到两行也放不下的那一种昵称"), std::nullopt, std::nullopt);
  HeldStatement statement{QStringLiteral("年度会员"), QDateTime(QDate(2026, 3, 1), QTime(0, 0))};
  auto *rows = new QWidget;
  auto *rowColumn = new QVBoxLayout(rows);
  rowColumn->setContentsMargins(0, 0, 0, 0);
  // Four rows in turn: nothing known, free, vip with a statement, and vip not yet synced.
  rowColumn->addWidget(new MineRightsRow(std::nullopt, std::nullopt, {}));
  rowColumn->addWidget(new MineRightsRow(rights(MembershipTier::free, true), std::nullopt, {}));
  rowColumn->addWidget(new MineRightsRow(rights(MembershipTier::vip, true), statement, {}));
  rowColumn->addWidget(new MineRightsRow(rights(MembershipTier::vip, false), std::nullopt, {}));
  return board(
      {{QStringLiteral("账号头部"), new MineAccountHeader(user, AccountLevel{3, QStringLiteral("探索者")}, {})},
       {QStringLiteral("账号头部（长昵称、无邮箱）"), new MineAccountHeader(longName, std::nullopt, {})},
       {QStringLiteral("会员与容量行"), rows}},
      dark);
}

QWidget *avatars(bool dark) {
  auto *row = new QWidget;
  auto *layout = new QHBoxLayout(row);
  layout->setSpacing(18);
  for (const AvatarPreset &preset : AvatarPreset::all())
    layout->addWidget(
        new UserAvatar(preset.avatarValue(), QStringLiteral("小明"), UserAvatar::Options{66, 2.5, std::nullopt, true}));
  layout->addWidget(
      new UserAvatar(QString(), QStringLiteral("小明"), UserAvatar::Options{66, 2.5, std::nullopt, true}));
  // The first symbol is a family emoji, three emoji tied together by joiners. Taking a single
  // character as the initial would cut it apart.
  layout->addWidget(new UserAvatar(QString(), QStringLiteral("👩‍👩‍👧 一家"),
                                   UserAvatar::Options{66, 2.5, std::nullopt, true}));
  // Only spaces, so the nickname is not empty and yet offers no initial.
  layout->addWidget(new UserAvatar(QString(), QStringLiteral("  "), UserAvatar::Options{66, 2.5, std::nullopt, true}));
  // Nothing is expected to answer at this local address, so the avatar has to fall back from the
  // image.
  layout->addWidget(new UserAvatar(QStringLiteral("https://127.0.0.1:9/missing.png"), QStringLiteral("Zoe"),
                                   UserAvatar::Options{66, 2.5, std::nullopt, true}));
  layout->addStretch(1);
  auto *sizes = new QWidget;
  auto *sizeRow = new QHBoxLayout(sizes);
  sizeRow->setSpacing(18);
  // Only 88 passes both tests, so it gets 2.5 and a true last option; the 48, 42 and 36 ones get 0
  // and false.
  for (int size : {88, 48, 42, 36})
    sizeRow->addWidget(new UserAvatar(QStringLiteral("preset:play"), QStringLiteral("小明"),
                                      UserAvatar::Options{qreal(size), size > 60 ? 2.5 : 0, std::nullopt, size == 88}));
  sizeRow->addStretch(1);
  return board(
      {{QStringLiteral("六种预设、首字、表情、无名字、图片失败"), row}, {QStringLiteral("88 / 48 / 42 / 36"), sizes}},
      dark);
}

QWidget *capacityCards(bool dark) {
  std::vector<std::pair<QString, QWidget *>> views;
  // The amounts multiply before they divide, because these are whole numbers: 3 * kTiB / 2 is 1.5
  // TiB, while 3 / 2 alone would be 1. The nearly full case is 1.9 of 2 TiB, or 95 percent.
  const struct {
    const char *caption;
    AsyncValue<CapacitySummary> state;
  } cases[] = {
      {"有数据", AsyncValue<CapacitySummary>::data(summary(3 * kTiB / 2, 102 * kTiB, true))},
      {"几乎用满", AsyncValue<CapacitySummary>::data(summary(kTiB * 19 / 10, 2 * kTiB, true))},
      {"未同步", AsyncValue<CapacitySummary>::data(summary(5 * kGiB, 100 * kTiB, false))},
      {"统计中", AsyncValue<CapacitySummary>::loading()},
  };
  for (const auto &c : cases) {
    // A detached card is given its state by hand through show(), so each case can hold a different
    // one.
    CapacityCard *card = CapacityCard::detached();
    card->show(c.state);
    views.emplace_back(QString::fromUtf8(c.caption), card);
  }
  return board(views, dark);
}

}  // namespace account_screens_sheets

namespace s = account_screens_sheets;
using s::kGiB;
using s::kTiB;

// Each page is passed as a lambda, so its widgets are created when that runs and not while these
// namespace-scope lines are initialised; a QWidget needs a QApplication to exist first.
OVRA_GALLERY_PAGE("account_home_no_value", [] { return s::home(std::nullopt, false); });
// The tier says vip but the rights are not synced, which sets this look apart from the confirmed
// vip page.
OVRA_GALLERY_PAGE("account_home_vip_hint_unsynced",
                  [] { return s::home(s::rights(MembershipTier::vip, false), false); });
OVRA_GALLERY_PAGE("account_home_free", [] { return s::home(s::rights(MembershipTier::free, true), false); });
OVRA_GALLERY_PAGE("account_home_vip", [] { return s::home(s::rights(MembershipTier::vip, true), false); });
OVRA_GALLERY_PAGE("account_home_vip_dark", [] { return s::home(s::rights(MembershipTier::vip, true), true); });

// 20 GiB of 100 TiB is about 0.02 percent: the ring at almost nothing, though not at zero.
OVRA_GALLERY_PAGE("account_membership_free", [] {
  return s::membership(AsyncValue<Entitlements>::data(s::rights(MembershipTier::free, true)),
                       AsyncValue<CapacitySummary>::data(s::summary(20 * kGiB, 100 * kTiB, true)), false);
});
// Expires on 24 March 2026, 23 days after now(). 85 of 102 TiB is about 83 percent.
OVRA_GALLERY_PAGE("account_membership_vip_days", [] {
  return s::membership(s::vipFor(s::now().addDays(23)),
                       AsyncValue<CapacitySummary>::data(s::summary(85 * kTiB, 102 * kTiB, true)), false);
});
// 110 TiB used of 102 is about 108 percent, so the ring is also shown with more used than there
// is.
OVRA_GALLERY_PAGE("account_membership_vip_no_expiry_dark", [] {
  return s::membership(s::vipFor(std::nullopt),
                       AsyncValue<CapacitySummary>::data(s::summary(110 * kTiB, 102 * kTiB, true)), true);
});
// The rights failed to load while the capacity still has a value, though an unsynced one.
OVRA_GALLERY_PAGE("account_membership_retry", [] {
  return s::membership(AsyncValue<Entitlements>::failure(s::offline()),
                       AsyncValue<CapacitySummary>::data(s::summary(5 * kGiB, 100 * kTiB, false)), false);
});
// The rights are still loading here, so the failure shown comes from the capacity alone.
OVRA_GALLERY_PAGE("account_membership_capacity_error", [] {
  return s::membership(AsyncValue<Entitlements>::loading(), AsyncValue<CapacitySummary>::failure(s::offline()), false);
});
OVRA_GALLERY_PAGE("account_membership_capacity_loading_dark", [] {
  return s::membership(AsyncValue<Entitlements>::loading(), AsyncValue<CapacitySummary>::loading(), true);
});

OVRA_GALLERY_PAGE("account_capacity_loading", [] {
  return s::capacity(AsyncValue<CapacitySummary>::loading(), AsyncValue<CapacityPacks>::loading(), false);
});
OVRA_GALLERY_PAGE("account_capacity_error", [] {
  return s::capacity(AsyncValue<CapacitySummary>::failure(s::offline()),
                     AsyncValue<CapacityPacks>::failure(s::offline()), false);
});
// The pack list has loaded and is empty, which the page must tell apart from loading and from a
// failure.
OVRA_GALLERY_PAGE("account_capacity_no_packs", [] {
  return s::capacity(AsyncValue<CapacitySummary>::data(s::summary(3 * kGiB, 100 * kTiB, true)),
                     AsyncValue<CapacityPacks>::data({}), false);
});
// One pack in each of four statuses. The active one and the one in its grace period hold 1 TiB
// each, matching the 2 TiB pack share that summary() takes out of 102 TiB.
OVRA_GALLERY_PAGE("account_capacity_packs", [] {
  return s::capacity(
      AsyncValue<CapacitySummary>::data(s::summary(3 * kTiB / 2, 102 * kTiB, true)),
      AsyncValue<CapacityPacks>::data(
          {s::pack(kTiB, CapacityPackStatus::active, 9), s::pack(kTiB, CapacityPackStatus::gracePeriod, 6),
           s::pack(512 * kGiB, CapacityPackStatus::expired, 4), s::pack(256 * kGiB, CapacityPackStatus::refunded, 2)}),
      false);
});
// The usage is unsynced while the packs have loaded, with a single pack in its grace period.
OVRA_GALLERY_PAGE("account_capacity_packs_dark", [] {
  return s::capacity(AsyncValue<CapacitySummary>::data(s::summary(5 * kGiB, 100 * kTiB, false)),
                     AsyncValue<CapacityPacks>::data({s::pack(kTiB, CapacityPackStatus::gracePeriod, 6)}), true);
});

// The first argument picks the error state, the second the dark theme.
OVRA_GALLERY_PAGE("account_profile_preset", [] { return s::profile(false, false); });
OVRA_GALLERY_PAGE("account_profile_error", [] { return s::profile(true, false); });
OVRA_GALLERY_PAGE("account_profile_dark", [] { return s::profile(false, true); });

// The first argument says whether the user has an email address, the second picks the dark theme.
OVRA_GALLERY_PAGE("account_deactivation_email", [] { return s::deactivation(true, false); });
OVRA_GALLERY_PAGE("account_deactivation_no_email_dark", [] { return s::deactivation(false, true); });

OVRA_GALLERY_PAGE("account_header_and_rights_row", [] { return s::accountViews(false); });
OVRA_GALLERY_PAGE("account_header_and_rights_row_dark", [] { return s::accountViews(true); });
OVRA_GALLERY_PAGE("account_avatars", [] { return s::avatars(false); });
OVRA_GALLERY_PAGE("account_avatars_dark", [] { return s::avatars(true); });
OVRA_GALLERY_PAGE("account_capacity_cards", [] { return s::capacityCards(false); });
OVRA_GALLERY_PAGE("account_capacity_cards_dark", [] { return s::capacityCards(true); });

}  // namespace ovra::gallery

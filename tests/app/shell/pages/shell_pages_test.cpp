/*
 * Drives the mine, settings, legal and update-check widgets against a booted service container and
 * checks what they show. The fixture boots the container and lends it to the routed app. A test
 * then swaps in hook functions that play the feature behind a widget, and opens a page through the
 * router or builds a row straight on the container. Hooks have to be in place before the widget
 * that uses them is built or clicked. Simulated delays run on the fake clock, so such a test
 * starts an action, advances the clock, lets events run and then reads labels, toasts and
 * counters.
 */
#include "app/core/user_messages.h"
#include "app/shell/boot/boot_screen.h"
#include "app/shell/booted_app_fixture.h"
#include "app/shell/notice/app_toast.h"
#include "app/shell/pages/legal/check_update_row.h"
#include "app/shell/pages/legal/legal_document.h"
#include "app/shell/pages/legal/version_footer.h"
#include "app/shell/pages/mine/menu_card.h"
#include "app/shell/pages/mine/mine_page.h"
#include "app/shell/pages/settings/feature_guide.h"
#include "app/shell/pages/settings/settings_page.h"
#include "app/shell/ui/placeholders.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace ovra::shell_pages_test {

using std::chrono::milliseconds;

// The container is already booted when a test body runs, so the hooks set there must be looked up
// at the time of use, not captured during boot.
class ShellPagesTest : public shell_test::BootedAppTest {
 protected:
  void SetUp() override {
    BootedAppTest::SetUp();
    container = boot({std::nullopt, false});
    // The empty deleter makes this a borrowed pointer: the app's copies do not keep the container
    // alive, so the container member has to outlive the app.
    app = std::make_unique<RoutedApp>(std::shared_ptr<ServiceContainer>(container.get(), [](ServiceContainer *) {}),
                                      clock);
    app->resize(1200, 800);
    app->show();
  }
  void TearDown() override {
    // The app goes first because it merely borrows the container. Resetting the container earlier
    // would leave the app with a dangling pointer while its widgets are destroyed.
    app.reset();
    container.reset();
    BootedAppTest::TearDown();
  }
  std::shared_ptr<AppRouter> router() { return container->read(appRouterProvider); }
  // Shows the location through the real router and gives the page on top.
  QWidget *open(const QString &location) {
    router()->go(location);
    // Runs what the navigation queued before the top page is read. The returned page is not handed
    // over to the caller.
    QCoreApplication::processEvents();
    return router()->currentPage();
  }
  // Signed in through the hooks, as the account feature reports it.
  void signIn() {
    // The callback fires inside the subscription call, so a page sees the user while it is still
    // subscribing. Call this before open(); the empty handle means there is nothing to cancel.
    hooks->watchCurrentUser = [](ServiceContainer &, std::function<void(const CurrentUserState &)> callback) {
      callback(CurrentUserState{UserPresence::signedIn, ShellUser{"u1", QStringLiteral("小林"), ""}});
      return WatchHandle();
    };
  }
  // Searches the whole subtree, not just direct children. The order of the labels is kept, because
  // callers compare the result with an ordered list.
  static QStringList texts(QWidget *root, const QString &name) {
    QStringList out;
    for (auto *label : root->findChildren<QLabel *>(name)) out << label->text();
    return out;
  }
  // Null when no toast is up, so it serves as both the check and the access. Ask again after each
  // action instead of keeping the pointer.
  const ToastRequest *toast() { return app->toastHost()->current() ? &*app->toastHost()->current() : nullptr; }

  // Members are destroyed in reverse order, so even without the explicit resets the app would go
  // before the container and the hooks last.
  shell_test::ScopedHooks hooks;
  std::shared_ptr<ServiceContainer> container;
  std::unique_ptr<RoutedApp> app;
};

TEST_F(ShellPagesTest, SignedOutMineTabOffersTheLoginPage) {
  auto *page = open(QStringLiteral("/mine"));
  auto *mine = qobject_cast<MinePage *>(page);
  ASSERT_TRUE(mine);
  // No sign-in hook is installed here, so this is the state the page falls back to.
  EXPECT_EQ(mine->presence(), UserPresence::signedOut);
  auto *bar = page->findChild<QLabel *>(QStringLiteral("app_bar_title"));
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->text(), QStringLiteral("我的"));
  auto *login = page->findChild<QAbstractButton *>(QStringLiteral("signed_out_login_button"));
  ASSERT_TRUE(login);
  EXPECT_EQ(login->text(), QStringLiteral("登录 / 注册"));
  QTest::mouseClick(login, Qt::LeftButton);
  // Read without running events first: the click has to navigate synchronously.
  EXPECT_EQ(router()->currentLocation(), QStringLiteral("/login"));
}

TEST_F(ShellPagesTest, UnreadFeedbackShowsTheDot) {
  signIn();
  // Keeps the page's callback so the test can report counts whenever it wants, after the page is
  // built.
  std::function<void(const int &)> pushUnread;
  hooks->watchFeedbackUnreadCount = [&pushUnread](ServiceContainer &, std::function<void(const int &)> callback) {
    pushUnread = callback;
    return WatchHandle();
  };
  auto *page = open(QStringLiteral("/mine"));
  // Calling an empty std::function would throw, so this also proves that the page subscribed when
  // it opened.
  ASSERT_TRUE(pushUnread);
  auto *row = page->findChild<MenuRow *>(QStringLiteral("mineFeedbackButton"));
  ASSERT_TRUE(row);
  // Looked up afresh on each use, since the dot does not exist until a count calls for it and a
  // stored pointer could be stale.
  auto dot = [&] { return row->findChild<FeedbackUnreadDot *>(QStringLiteral("feedbackUnreadDot")); };
  EXPECT_FALSE(dot()) << "unknown";
  // Goes up and back down: 0 shows nothing, 1 and 3 show the dot, and the final 0 must take it
  // away again.
  for (const auto &[count, shown] : std::vector<std::pair<int, bool>>{{0, false}, {1, true}, {3, true}, {0, false}}) {
    pushUnread(count);
    QCoreApplication::processEvents();
    // A missing dot and a hidden dot both count as not shown, so the row is free to keep the
    // widget after the count drops to 0.
    EXPECT_EQ(dot() != nullptr && !dot()->isHidden(), shown) << count;
  }
  // The rows lead where they say.
  QTest::mouseClick(page->findChild<MenuRow *>(QStringLiteral("mine_settings_row")), Qt::LeftButton);
  EXPECT_EQ(router()->currentLocation(), QStringLiteral("/settings"));
}

struct DeactivationCase {
  const char *name;
  // No value means the prompt was closed and an empty string means it was confirmed without input.
  // Both must end before any request is sent.
  std::optional<QString> password;
  bool succeeds;
  bool closePageWhileRunning;
  int requests;
  int resets;
  // When the text is empty, the test derives the expected message from the error itself.
  const char *toast;  // nullptr: none
  // Compared only when a toast is expected.
  AppNoticeKind tone;
};

class DeactivationTest : public ShellPagesTest, public ::testing::WithParamInterface<DeactivationCase> {};

TEST_P(DeactivationTest, ResetFollowsTheFinishedRequestAndOnlyTheToastNeedsThePage) {
  const auto &param = GetParam();
  signIn();
  int requests = 0;
  int resets = 0;
  std::optional<QString> password = param.password;
  hooks->askDeactivationPassword = [password](QWidget *, ServiceContainer &) -> QCoro::Task<std::optional<QString>> {
    co_return password;
  };
  bool succeeds = param.succeeds;
  testing::FakeClock *fake = &clock;
  // A coroutine lambda reads its captures from the closure, not from its own frame, so this hook
  // must stay installed until the task has finished.
  hooks->deactivateAccount = [&requests, succeeds, fake](ServiceContainer &, QString) -> QCoro::Task<Result<void>> {
    ++requests;
    // Holds the request open until the test advances the clock, which leaves a gap in which the
    // page can be closed.
    co_await sleepFor(*fake, milliseconds(100));
    if (succeeds) co_return Success();
    co_return Failure(AppError::create(AppErrorCode::serverError, QStringLiteral("服务暂时不可用")));
  };
  hooks->resetUserScopedState = [&resets](ServiceContainer &) { ++resets; };
  auto *mine = qobject_cast<MinePage *>(open(QStringLiteral("/mine")));
  ASSERT_TRUE(mine);
  // The task starts running at once and stops at its first real wait, so with a password the
  // request is already pending when this call returns.
  auto running = mine->confirmDeactivation();
  // Navigates away first and then destroys the page outright, so the coroutine resumes with no
  // page left to touch.
  if (param.closePageWhileRunning) router()->go(QStringLiteral("/home")), delete mine;
  // Exactly the delay of the fake request. In the cases without a password nothing is waiting and
  // the step changes nothing.
  clock.advance(milliseconds(100));
  QCoro::waitFor(std::move(running));
  EXPECT_EQ(requests, param.requests);
  // A failed request resets the user's state just like a successful one; what matters is that the
  // request ran to its end.
  EXPECT_EQ(resets, param.resets);
  if (!param.toast) {
    EXPECT_FALSE(toast());
    return;
  }
  ASSERT_TRUE(toast());
  // A failure shows the user text of its error.
  const QString expected =
      *param.toast ? QString::fromUtf8(param.toast)
                   : userMessageFor(*AppError::create(AppErrorCode::serverError, QStringLiteral("服务暂时不可用")));
  EXPECT_EQ(toast()->message, expected);
  EXPECT_EQ(toast()->tone, param.tone);
}

// The last case shows what the page is needed for: with the page deleted midway there is still one
// request and one reset, but no toast. The two cases without a usable password expect zero of
// both, although their hook would succeed.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, DeactivationTest,
    ::testing::Values(
        DeactivationCase{"closedWithoutPassword", std::nullopt, true, false, 0, 0, nullptr, AppNoticeKind::info},
        DeactivationCase{"emptyPassword", QString(), true, false, 0, 0, nullptr, AppNoticeKind::info},
        DeactivationCase{"succeeded", QStringLiteral("pw"), true, false, 1, 1, "账号已注销，期待下次再见",
                         AppNoticeKind::success},
        DeactivationCase{"serverFailed", QStringLiteral("pw"), false, false, 1, 1, "", AppNoticeKind::error},
        DeactivationCase{"pageClosedMeanwhile", QStringLiteral("pw"), true, true, 1, 1, nullptr, AppNoticeKind::info}),
    [](const auto &info) { return std::string(info.param.name); });

// This desktop reports no device state: "下载" and "识别与翻译" only, and four guide entries.
TEST_F(ShellPagesTest, SettingsGuideListsWhatThisDeviceOffers) {
  auto *page = qobject_cast<SettingsPage *>(open(QStringLiteral("/settings")));
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->findChild<QWidget *>(QStringLiteral("background_run_permission_row")));
  auto *guideButton = page->findChild<QAbstractButton *>(QStringLiteral("settings_guide_button"));
  ASSERT_TRUE(guideButton);
  // The second round proves that closing really removed the dialog and that the button can open a
  // new one.
  for (int round = 0; round < 2; ++round) {
    QTest::mouseClick(guideButton, Qt::LeftButton);
    auto *guide = app->findChild<FeatureGuideDialog *>(QStringLiteral("settings-feature-guide"));
    ASSERT_TRUE(guide);
    EXPECT_EQ(texts(guide, QStringLiteral("feature_guide_title")),
              (QStringList{"同时下载文件数", "继续下载未完成任务", "自动识别剪贴板", "仅 Wi-Fi 准备字幕翻译"}));
    QTest::mouseClick(guide->findChild<QAbstractButton *>(QStringLiteral("feature_guide_close")), Qt::LeftButton);
    QCoreApplication::processEvents();
    // Outside a running event loop, processEvents leaves deferred deletions queued. Without this
    // line the closed dialog could still be found below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(app->findChild<FeatureGuideDialog *>(QStringLiteral("settings-feature-guide")));
  }
  // Passing true yields twice the four entries listed above.
  EXPECT_EQ(featureGuideEntries(true).size(), 8u);
}

TEST_F(ShellPagesTest, WhereTheDeviceReportsItsStateTheBackgroundRowAppears) {
  hooks->deviceStateSupported = [](ServiceContainer &) { return true; };
  // The answer is an optional inside a task: false is a known "not exempt", which differs from
  // having no answer at all.
  hooks->isIgnoringBatteryOptimizations = [](ServiceContainer &) -> QCoro::Task<std::optional<bool>> {
    co_return false;
  };
  auto *page = open(QStringLiteral("/settings"));
  auto *row = page->findChild<QWidget *>(QStringLiteral("background_run_permission_row"));
  ASSERT_TRUE(row);
  // The state arrives through a coroutine, so the row exists before its text is final.
  QCoreApplication::processEvents();
  EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("background_run_state"))->text(), QStringLiteral("未设置"));
}

TEST_F(ShellPagesTest, FailedSettingsReadOffersARetry) {
  int retries = 0;
  // Reports the failure during the subscription, so the page has its error view as soon as it
  // opens.
  hooks->watchUserSettings = [](ServiceContainer &, std::function<void(const UserSettingsState &)> callback) {
    callback(UserSettingsState{UserSettingsState::Phase::failed,
                               std::make_exception_ptr(std::runtime_error("database locked"))});
    return WatchHandle();
  };
  // Counts the calls without reporting a new state, so the click is judged by the request alone.
  hooks->retryUserSettings = [&retries](ServiceContainer &) { ++retries; };
  auto *page = open(QStringLiteral("/settings"));
  auto *retry = page->findChild<RetryErrorView *>(QStringLiteral("settings_retry_view"));
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->retryButton()->text(), QStringLiteral("重试"));
  QTest::mouseClick(retry->retryButton(), Qt::LeftButton);
  EXPECT_EQ(retries, 1);
}

struct VersionCase {
  const char *name;
  const char *text;
  const char *expected;
};
class VersionWithoutBuildTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionWithoutBuildTest, DropsTheBuildPart) {
  EXPECT_EQ(versionWithoutBuild(QString::fromUtf8(GetParam().text)), QString::fromUtf8(GetParam().expected));
}

// The text is cut at the plus sign and trimmed: "  1.4.2 + 37 " becomes "1.4.2". A plus sign in
// first place does not cut, since nothing would be left in front of it, so "+37" stays whole.
INSTANTIATE_TEST_SUITE_P(Texts, VersionWithoutBuildTest,
                         ::testing::Values(VersionCase{"withBuild", "1.4.2+37", "1.4.2"},
                                           VersionCase{"spaces", "  1.4.2 + 37 ", "1.4.2"},
                                           VersionCase{"leadingPlus", "+37", "+37"},
                                           VersionCase{"noBuild", "2.0.0", "2.0.0"}, VersionCase{"empty", "", ""},
                                           VersionCase{"blank", "   ", ""}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ShellPagesTest, VersionFooterShowsTheInstalledVersion) {
  // A version made of blanks counts as unknown and gets the fallback wording instead of an empty
  // gap.
  for (const auto &[installed, shown] : std::vector<std::pair<QString, QString>>{
           {"1.4.2+37", "Orvane · 当前版本 1.4.2"}, {"  ", "Orvane · 当前版本 未知版本"}}) {
    hooks->installedVersion = [installed](ServiceContainer &) -> QCoro::Task<AppVersionInfo> {
      co_return AppVersionInfo{installed, 37};
    };
    // Built after the hook of its round is set, and destroyed before the next round replaces that
    // hook. The version comes from a task, hence the event run before the text is read.
    VersionFooter footer(*container);
    QCoreApplication::processEvents();
    EXPECT_EQ(footer.text(), shown);
  }
}

struct UpdateCase {
  const char *name;
  AppUpdateCheckStatus status;
  // May be absent even though a toast is expected: for the unsupported status the row has to
  // supply its own sentence.
  std::optional<QString> message;
  const char *label;
  const char *toast;  // nullptr: the dialog instead
  AppNoticeKind tone;
};
class CheckUpdateTest : public ShellPagesTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(CheckUpdateTest, OutcomeGivesItsLabelAndNotice) {
  const auto &param = GetParam();
  int checks = 0;
  int dialogs = 0;
  testing::FakeClock *fake = &clock;
  // The counters are captured by reference and outlive the check, while the case is copied into
  // the closure.
  hooks->checkUpdateManually = [&checks, &dialogs, fake,
                                param](ServiceContainer &) -> QCoro::Task<AppUpdateCheckResult> {
    ++checks;
    // Keeps the first check running while the second click arrives.
    co_await sleepFor(*fake, milliseconds(500));
    AppUpdateCheckResult result;
    result.status = param.status;
    result.message = param.message;
    if (param.status == AppUpdateCheckStatus::hasUpdate) {
      result.showDialog = [&dialogs](QWidget *) -> QCoro::Task<void> {
        ++dialogs;
        co_return;
      };
    }
    co_return result;
  };
  // The row has no parent and knows just the container. Its toast still reaches the app's host
  // because both use the same container.
  CheckUpdateRow row(*container);
  QTest::mouseClick(&row, Qt::LeftButton);
  QTest::mouseClick(&row, Qt::LeftButton);  // a second tap while checking does nothing
  EXPECT_TRUE(row.checking());
  clock.advance(milliseconds(500));
  QCoreApplication::processEvents();
  EXPECT_EQ(checks, 1);
  EXPECT_FALSE(row.checking());
  EXPECT_EQ(row.statusLabel(), QString::fromUtf8(param.label));
  // The value the row reports and the text the user sees are checked separately, so they cannot
  // drift apart.
  auto *label = row.findChild<StatusDotLabel *>();
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), QString::fromUtf8(param.label));
  if (!param.toast) {
    EXPECT_EQ(dialogs, 1);
    return;
  }
  ASSERT_TRUE(toast());
  EXPECT_EQ(toast()->message, QString::fromUtf8(param.toast));
  EXPECT_EQ(toast()->tone, param.tone);
}

// An available update opens the dialog and raises no toast. The other three statuses each raise
// one, and a failed check is the one with the error tone.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, CheckUpdateTest,
    ::testing::Values(UpdateCase{"hasUpdate", AppUpdateCheckStatus::hasUpdate, std::nullopt, "发现新版本", nullptr,
                                 AppNoticeKind::info},
                      UpdateCase{"upToDate", AppUpdateCheckStatus::upToDate, QStringLiteral("已是最新版本（1.4.2）"),
                                 "已是最新", "已是最新版本（1.4.2）", AppNoticeKind::info},
                      UpdateCase{"failed", AppUpdateCheckStatus::failed,
                                 QStringLiteral("检查更新失败：网络不可用，请稍后重试"), "检查失败",
                                 "检查更新失败：网络不可用，请稍后重试", AppNoticeKind::error},
                      UpdateCase{"unsupported", AppUpdateCheckStatus::unsupported, std::nullopt, "请从官网更新",
                                 "当前平台暂不支持应用内更新，请从官网下载最新安装包。", AppNoticeKind::info}),
    [](const auto &info) { return std::string(info.param.name); });

// Without the update feature this build answers as a platform without in-app updates.
TEST_F(ShellPagesTest, WithoutTheUpdateFeatureTheCheckEndsAtTheWebsite) {
  // No hook is installed and the clock is not advanced, so the answer must come without a timed
  // wait.
  CheckUpdateRow row(*container);
  QTest::mouseClick(&row, Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(row.statusLabel(), QStringLiteral("请从官网更新"));
}

struct LegalCase {
  const char *location;
  const char *title;
  QStringList headings;
};
class LegalPageTest : public ShellPagesTest, public ::testing::WithParamInterface<LegalCase> {};

TEST_P(LegalPageTest, ShowsItsHeadingsAndEffectiveDate) {
  auto *page = open(QString::fromUtf8(GetParam().location));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->objectName(), QStringLiteral("legal_document_page"));
  EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("app_bar_title"))->text(), QString::fromUtf8(GetParam().title));
  EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("legal_effective_date"))->text(),
            QStringLiteral("生效日期：2026年10月31日"));
  // Compares whole ordered lists, so a missing, extra or moved heading fails.
  EXPECT_EQ(texts(page, QStringLiteral("legal_section_heading")), GetParam().headings);
}

// Test names may not contain slashes, so the last path part is used: "/legal/privacy" gives
// "privacy".
INSTANTIATE_TEST_SUITE_P(
    Documents, LegalPageTest,
    ::testing::Values(
        LegalCase{"/legal/privacy",
                  "隐私政策",
                  {"一、我们收集哪些信息", "二、我们不会收集的信息", "三、信息保存在哪里", "四、我们如何使用这些信息",
                   "五、第三方", "六、保存期限与安全", "七、您的权利", "八、未成年人", "九、更新与联系我们"}},
        LegalCase{"/legal/terms",
                  "用户协议",
                  {"一、服务说明", "二、账号", "三、用户行为规范", "四、会员权益与奖励", "五、免责与责任限制",
                   "六、服务变更与终止", "七、共享加速", "八、其他"}},
        LegalCase{
            "/legal/permissions", "权限说明", {"我们会申请的权限", "我们不会申请的权限", "文件如何被其他应用打开"}}),
    [](const auto &info) { return QString::fromUtf8(info.param.location).section('/', -1).toStdString(); });

}  // namespace ovra::shell_pages_test

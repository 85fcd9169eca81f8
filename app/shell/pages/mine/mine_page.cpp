/*
 * Shows one of three pages for the current user: loading, signed out or signed in. A watch on the
 * user feeds showPresence(), which swaps the page in a stacked layout only when the presence
 * changes; a second watch feeds the unread count, which is kept even while no feedback row exists.
 * Feature hooks supply the account-related parts and may return null for several of them, and the
 * page then leaves that part out. Callbacks and coroutines hold guarded pointers, since the page
 * or the container can be gone by the time they run.
 */
#include "app/shell/pages/mine/mine_page.h"

#include "app/core/user_messages.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/home/home_shell_scope.h"
#include "app/shell/notice/app_toast.h"
#include "app/shell/pages/legal/check_update_row.h"
#include "app/shell/pages/legal/version_footer.h"
#include "app/shell/pages/mine/menu_card.h"
#include "app/shell/ui/app_bar.h"
#include "app/shell/ui/placeholders.h"
#include "app/shell/ui/theme.h"

#include <QLabel>
#include "app/shell/ui/kit_support.h"

#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace ovra {

namespace mine_page_detail {

QWidget *titledBar(QWidget *page, bool signedIn) {
  auto *bar = new AppBar(QStringLiteral("我的"), page);
  bar->setObjectName(QStringLiteral("mine_app_bar"));
  bar->setFixedHeight(68);
  bar->setLeading(HomeShellScope::menuButtonOf(page));
  if (signedIn) {
    // Starts from a copy of the bar's own font, so the family and everything not set here stay as
    // they are.
    QFont font = bar->titleLabel()->font();
    font.setPixelSize(16);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    bar->titleLabel()->setFont(font);
  }
  return bar;
}

// Places a card 16 from the sides and the given space above it.
void addSpaced(QVBoxLayout *list, QWidget *widget, int above) {
  if (!widget) return;
  list->addSpacing(above);
  auto *row = new QHBoxLayout;
  row->setContentsMargins(16, 0, 16, 0);
  row->addWidget(widget);
  list->addLayout(row);
}

}  // namespace mine_page_detail

MinePage::MinePage(ServiceContainer &container, QWidget *parent) : QWidget(parent), container_(&container) {
  setObjectName(QStringLiteral("mine_page"));
  stack_ = new QStackedLayout(this);
  QPointer<MinePage> self(this);
  userWatch_ = featureHooks().watchCurrentUser(container, [self](const CurrentUserState &state) {
    if (self) self->showPresence(state);
  });
  // If the watch has already reported a state, a page exists by now. Otherwise the default state
  // fills the stack until the first report comes.
  if (!content_) showPresence(CurrentUserState{});
  unreadWatch_ = featureHooks().watchFeedbackUnreadCount(container, [self](const int &count) {
    if (self) self->setUnreadCount(count);
  });
}

// Testing content_ first matters for the very first call: presence_ starts as unknown, so a first
// state of unknown would count as unchanged and no page would be built.
void MinePage::showPresence(const CurrentUserState &state) {
  // The signed-in page follows its own values; only a change of presence rebuilds it.
  if (content_ && state.presence == presence_) return;
  presence_ = state.presence;
  QWidget *next = nullptr;
  if (!container_) return;
  switch (presence_) {
    case UserPresence::unknown:
      next = buildLoading();
      break;
    case UserPresence::signedOut:
      next = featureHooks().signedOutPage(*container_, QStringLiteral("我的"));
      break;
    case UserPresence::signedIn:
      next = buildSignedIn();
      break;
  }
  // A builder that returns null leaves the page on screen in place.
  if (!next) return;
  if (content_) {
    stack_->removeWidget(content_);
    content_->hide();
    // The old page leaves the stack at once but is deleted only from the event loop, so a handler
    // of that page that is still running can finish.
    content_->deleteLater();
  }
  content_ = next;
  stack_->addWidget(next);
  stack_->setCurrentWidget(next);
}

QWidget *MinePage::buildLoading() {
  auto *page = new QWidget;
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(mine_page_detail::titledBar(page, false));
  column->addWidget(new LoadingView(QStringLiteral("正在读取登录状态…"), false, page), 1);
  return page;
}

void MinePage::push(const QString &location) {
  if (container_) container_->read(appRouterProvider)->pushPage(location);
}

QWidget *MinePage::buildSignedIn() {
  using mine_page_detail::addSpaced;
  auto &hooks = featureHooks();
  ServiceContainer &container = *container_;
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("mine_signed_in"));
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(mine_page_detail::titledBar(page, true));

  auto *body = new QWidget;
  auto *list = new QVBoxLayout(body);
  list->setContentsMargins(0, 4, 0, 32);
  list->setSpacing(0);
  // Without a header neither the widget nor its side margins are added.
  if (QWidget *header = hooks.mineAccountHeader(container)) addSpaced(list, header, 0);

  QPointer<MinePage> self(this);
  // Makes the tap handler for a route. Only the char pointer is captured, so the argument must
  // outlive the row; the string literals passed here live as long as the program.
  auto go = [self](const char *location) {
    return [self, location] {
      if (self) self->push(QString::fromLatin1(location));
    };
  };
  feedbackRow_ = new MenuRow(AppIconRef::line("inbox"), QStringLiteral("意见与反馈"), go("/feedback"));
  feedbackRow_->setObjectName(QStringLiteral("mineFeedbackButton"));
  auto *settingsRow = new MenuRow(AppIconRef::line("settings"), QStringLiteral("设置"), go("/settings"));
  settingsRow->setObjectName(QStringLiteral("mine_settings_row"));
  // The rights row may be null; MenuCard skips it and draws no divider for it. The space of 22
  // sets this card apart from the header, while the later ones use 13.
  addSpaced(list, new MenuCard({hooks.mineRightsRow(container), settingsRow, feedbackRow_.data()}), 22);
  // A new feedback row has no dot. The count may have arrived while another page was shown, so the
  // stored value is applied again.
  setUnreadCount(unread_);

  auto *vaultRow = new MenuRow(AppIconRef::line("lock"), QStringLiteral("修改保险箱密码"), [self] {
    if (self && self->container_) featureHooks().openVaultPasswordEntry(self, *self->container_);
  });
  auto *deactivateRow = new MenuRow(AppIconRef::line("user-x"), QStringLiteral("注销账号"), [self] {
    if (self) spawnGuarded(self->confirmDeactivation(), QStringLiteral("deactivation"));
  });
  deactivateRow->setObjectName(QStringLiteral("mine_deactivate_row"));
  addSpaced(
      list,
      new MenuCard({new MenuRow(AppIconRef::line("key-round"), QStringLiteral("修改登录密码"), go("/account/password")),
                    vaultRow, deactivateRow}),
      13);
  addSpaced(list, new MenuCard({new CheckUpdateRow(container)}), 13);
  // The banner keeps its own spacing, so an empty slot leaves no gap.
  if (QWidget *banner = hooks.displayAdSlot(container, QStringLiteral("mine_banner"))) list->addWidget(banner);
  addSpaced(list,
            new MenuCard(
                {new MenuRow(AppIconRef::line("file-lock"), QStringLiteral("隐私政策"), go("/legal/privacy")),
                 new MenuRow(AppIconRef::line("file-text"), QStringLiteral("用户协议"), go("/legal/terms")),
                 new MenuRow(AppIconRef::line("shield-check"), QStringLiteral("权限说明"), go("/legal/permissions"))}),
            13);
  if (QWidget *signOut = hooks.signOutButton(container)) addSpaced(list, signOut, 13);
  list->addWidget(new VersionFooter(container));
  list->addStretch(1);

  // Only the body scrolls; the title bar is outside the scroll area and stays at the top.
  auto *scroll = makePlainScrollArea(body, page);
  column->addWidget(scroll, 1);
  return page;
}

// Stores the count first, so that buildSignedIn() can use it later if there is no row now. The
// trailing view is replaced only when the dot has to appear or vanish: going from 1 to 5 keeps the
// same dot, going from 5 to 0 removes it.
void MinePage::setUnreadCount(int count) {
  unread_ = count;
  if (!feedbackRow_) return;
  const bool dot = count >= 1;
  const bool has = feedbackRow_->trailing() != nullptr;
  if (dot != has) feedbackRow_->setTrailing(dot ? new FeedbackUnreadDot : nullptr);
}

// Runs in two waits, the password prompt and the account call, and either the page or the
// container may disappear during each. What is needed afterwards is therefore copied into guarded
// locals, which live in the coroutine and not in the page. The reset of user state follows a
// failed call as well as a successful one.
QCoro::Task<void> MinePage::confirmDeactivation() {
  QPointer<MinePage> self(this);
  QPointer<ServiceContainer> scope = container_;
  if (!scope) co_return;
  std::optional<QString> password;
  try {
    password = co_await featureHooks().askDeactivationPassword(this, *scope);
  } catch (...) {
    // A prompt that throws is treated like one that was cancelled: nothing is deactivated and no
    // message appears.
    password.reset();
  }
  if (!password || password->isEmpty() || !self || !scope) co_return;
  // Taken before the second wait and only after self was checked, because window() is a call on
  // the page itself.
  QPointer<QWidget> messenger(window());
  Result<void> result = Failure(AppError::create(AppErrorCode::unknown, QString()));
  try {
    result = co_await featureHooks().deactivateAccount(*scope, *password);
  } catch (...) {
    // Turns an exception into an ordinary failure, so the reset and the error toast below run just
    // as for a failure that was returned.
    result = Failure(AppError::fromCurrent());
  }
  // The account operation has finished: the account-dependent state follows it even if the page went.
  if (scope) featureHooks().resetUserScopedState(*scope);
  if (!self) co_return;
  if (result.isSuccess()) {
    showAppToast(QStringLiteral("账号已注销，期待下次再见"), messenger, kDefaultToastDuration, std::nullopt,
                 AppNoticeKind::success);
  } else {
    showAppToast(userMessageFor(result.error()), messenger, kDefaultToastDuration, std::nullopt, AppNoticeKind::error);
  }
}

}  // namespace ovra

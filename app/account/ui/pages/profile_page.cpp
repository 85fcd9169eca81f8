/*
 * Turns each state of the current user into one of three pages and keeps just that page in the
 * stack. The constructor subscribes to the user provider, and show() maps a state to a page kind,
 * skips the rebuild if kind and user are unchanged, and otherwise replaces the page. shown_ starts
 * as nothing, a value no state maps to, so the first state always builds a page.
 */
#include "app/account/ui/pages/profile_page.h"

#include "app/account/domain/auth/account_providers.h"
#include "app/account/ui/views/account_page_parts.h"
#include "app/account/ui/views/provider_follow.h"
#include "app/account/ui/views/signed_out_view.h"
#include "app/shell/ui/kit.h"

#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace ovra {

ProfilePage::ProfilePage(ServiceContainer &container, ServicesFactory services, QWidget *parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("profile_page"));
  stack_ = new QStackedLayout(this);
  QPointer<ProfilePage> self(this);
  followProvider(this, container, currentUserProvider, [self](const AsyncValue<std::optional<User>> &state) {
    if (self) self->show(state);
  });
}

void ProfilePage::show(const AsyncValue<std::optional<User>> &state) {
  Shown next = Shown::loading;
  std::optional<User> user;
  // An error counts as signed out even if the state also holds a user; a value without a user does
  // too.
  if (state.hasError() || (state.hasValue() && !state.value())) {
    next = Shown::signedOut;
  } else if (state.hasValue()) {
    next = Shown::editor;
    user = state.value();
  }
  // The same user again (a reload that changed nothing) keeps what is being typed.
  if (next == shown_ && user == user_) return;
  shown_ = next;
  user_ = user;
  QWidget *page = nullptr;
  switch (next) {
    case Shown::loading: {
      page = new QWidget;
      auto *column = new QVBoxLayout(page);
      column->setContentsMargins(0, 0, 0, 0);
      column->setSpacing(0);
      QPointer<ProfilePage> self(this);
      column->addWidget(makeAccountPageBar(
          QStringLiteral("个人资料"),
          [self] {
            if (self) popCurrentRoute(self);
          },
          page));
      column->addWidget(new LoadingView(QStringLiteral("正在读取个人资料…"), false, page), 1);
      break;
    }
    case Shown::signedOut: {
      // A page above the shell: its leading control goes back rather than opening the shell's menu.
      QPointer<ProfilePage> self(this);
      auto *back = new AppBarIconButton(AppIconRef::line("chevron-left"), QStringLiteral("返回"), [self] {
        if (self) popCurrentRoute(self);
      });
      page = new SignedOutPage(QStringLiteral("个人资料"), back);
      break;
    }
    case Shown::editor:
      // The factory runs for each new editor. Without one the editor gets empty services, whose
      // callbacks it checks before calling.
      page = new ProfileEditPage(*user, services_ ? services_() : ProfilePageServices{});
      break;
    case Shown::nothing:
      return;
  }
  // deleteLater() keeps the old page alive until control is back in the event loop, so show() may
  // be reached from code of that page.
  if (content_) {
    stack_->removeWidget(content_);
    content_->hide();
    content_->deleteLater();
  }
  content_ = page;
  stack_->addWidget(page);
  stack_->setCurrentWidget(page);
}

}  // namespace ovra

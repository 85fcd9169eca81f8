/*
 * Builds a page with a fixed bar above a swappable body and fills that body from a watched
 * settings state. The constructor asks the hooks whether device state is supported, lays out the
 * bar and an empty stack, then starts the watch, whose callback passes states to showState. That
 * method builds a loading, error or ready widget and replaces the one before it. The support flag
 * is read once and decides both the background section and the entries of the guide.
 */
#include "app/shell/pages/settings/settings_page.h"

#include "app/core/container/service_container.h"
#include "app/shell/pages/legal/legal_document_page.h"
#include "app/shell/pages/settings/background_run_permission_row.h"
#include "app/shell/pages/settings/feature_guide.h"
#include "app/shell/ui/action_row.h"
#include "app/shell/ui/app_bar.h"
#include "app/shell/ui/app_bar_buttons.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/placeholders.h"
#include "app/shell/ui/view_error.h"

#include <QLabel>
#include "app/shell/ui/kit_support.h"

#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace ovra {

SettingsPage::SettingsPage(ServiceContainer &container, QWidget *parent) : QWidget(parent), container_(&container) {
  setObjectName(QStringLiteral("settings_page"));
  try {
    deviceStateSupported_ = featureHooks().deviceStateSupported(container);
  } catch (...) {
    // A hook that throws counts as no support, so the page still opens, without the background
    // section.
    deviceStateSupported_ = false;
  }
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *bar = new AppBar(QStringLiteral("设置"), this);
  bar->setLeading(makeBackButton(this));
  QFont font = bar->titleLabel()->font();
  font.setPixelSize(16);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
  bar->titleLabel()->setFont(font);
  auto *guide =
      new AppBarIconButton(AppIconRef::line("ellipsis-vertical"), QStringLiteral("功能介绍"), [this] { openGuide(); });
  guide->setObjectName(QStringLiteral("settings_guide_button"));
  bar->addAction(guide->inSlot());
  auto *gap = new QWidget;
  gap->setFixedWidth(10);
  bar->addAction(gap);
  column->addWidget(bar);
  auto *host = new QWidget(this);
  body_ = new QStackedLayout(host);
  column->addWidget(host, 1);

  // The guarded pointer drops a state that arrives after the page is destroyed. The watch starts
  // last because showState needs body_, even if the hook calls back at once.
  QPointer<SettingsPage> self(this);
  settingsWatch_ = featureHooks().watchUserSettings(container, [self](const UserSettingsState &state) {
    if (self) self->showState(state);
  });
  // Skipped if the watch has already delivered a state; otherwise a default state keeps the body
  // from staying blank.
  if (!content_) showState(UserSettingsState{});
}

void SettingsPage::showState(const UserSettingsState &state) {
  if (!container_) return;
  QWidget *next = nullptr;
  switch (state.phase) {
    case UserSettingsState::Phase::loading:
      next = new LoadingView(QStringLiteral("正在读取本机设置…"));
      break;
    case UserSettingsState::Phase::failed: {
      QPointer<ServiceContainer> scope = container_;
      next = new RetryErrorView(viewErrorFrom(state.error), [scope] {
        if (scope) featureHooks().retryUserSettings(*scope);
      });
      next->setObjectName(QStringLiteral("settings_retry_view"));
      break;
    }
    case UserSettingsState::Phase::ready: {
      auto *body = new QWidget;
      auto *list = new QVBoxLayout(body);
      list->setContentsMargins(16, 12, 16, 32);
      list->setSpacing(12);
      if (QWidget *section = featureHooks().downloadSettingsSection(*container_)) list->addWidget(section);
      if (deviceStateSupported_) {
        list->addWidget(new SectionHeader(QStringLiteral("后台任务")));
        list->addWidget(new BackgroundRunPermissionRow(*container_));
      }
      list->addStretch(1);
      next = makePlainScrollArea(body);
      break;
    }
  }
  // The old widget leaves the stack now but is deleted from the event loop, because the new state
  // may come from a click on its own retry button.
  if (content_) {
    body_->removeWidget(content_);
    content_->hide();
    content_->deleteLater();
  }
  content_ = next;
  body_->addWidget(next);
  body_->setCurrentWidget(next);
}

void SettingsPage::openGuide() { openFeatureGuide(this, deviceStateSupported_); }

}  // namespace ovra

/*
 * Draws the notice strips above the tab content and keeps them in step with two watched values,
 * the session status and the device state. Each watch callback stores its value and calls
 * rebuild(), which throws away the current bars and makes new ones from the stored fields. Closing
 * the expired notice goes the same way: it sets a flag and rebuilds. The object names given to the
 * bars are how the two query methods learn what is shown.
 */
#include "app/shell/home/session_banner.h"

#include "app/shell/container/app_providers.h"
#include "app/shell/ui/app_bar_buttons.h"
#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ovra {

NoticeBar::NoticeBar(Options options, QWidget *parent) : QWidget(parent), background_(options.background) {
  const AppTheme &theme = themeOf(parent);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 8, 8);
  row->setSpacing(8);
  auto *icon = new AppIcon(options.icon, 18, options.foreground, this);
  row->addWidget(icon, 0, Qt::AlignVCenter);
  auto *text = makePlainLabel(options.text, theme.text.bodySmall, options.foreground, this);
  text->setObjectName(QStringLiteral("notice_text"));
  text->setWordWrap(true);
  row->addWidget(text, 1);
  // A label without a callback, or a callback without a label, gives no button.
  if (options.actionLabel && options.action) {
    auto *action = new QPushButton(*options.actionLabel, this);
    action->setObjectName(QStringLiteral("notice_action"));
    action->setCursor(Qt::PointingHandCursor);
    action->setFlat(true);
    action->setStyleSheet(
        QStringLiteral("QPushButton{color:%1;font-weight:600;padding:%2px %3px;border:none;background:transparent;}")
            .arg(options.foreground.name())
            .arg(ThemeMetrics::inlineButtonPaddingV)
            .arg(ThemeMetrics::inlineButtonPaddingH));
    connect(action, &QPushButton::clicked, this, options.action);
    row->addWidget(action, 0, Qt::AlignVCenter);
  }
  if (options.dismiss) {
    auto *close = new AppBarIconButton(AppIconRef::line("x"), QStringLiteral("关闭提示"), options.dismiss, this);
    close->setObjectName(QStringLiteral("notice_dismiss"));
    setAmbientIconColor(close, options.foreground);
    row->addWidget(close, 0, Qt::AlignVCenter);
  }
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

void NoticeBar::paintEvent(QPaintEvent *) { QPainter(this).fillRect(rect(), background_); }

SessionBanner::SessionBanner(ServiceContainer &container, QWidget *child, QWidget *parent)
    : QWidget(parent), container_(&container) {
  setObjectName(QStringLiteral("session_banner"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *notices = new QWidget(this);
  notices_ = new QVBoxLayout(notices);
  notices_->setContentsMargins(0, 0, 0, 0);
  notices_->setSpacing(0);
  column->addWidget(notices);
  column->addWidget(child, 1);

  QPointer<SessionBanner> self(this);
  statusWatch_ =
      featureHooks().watchSessionStatus(container, [self](const std::optional<SessionRefreshStatus> &status) {
        if (!self) return;
        self->status_ = status;
        self->rebuild();
      });
  deviceWatch_ = featureHooks().watchDeviceState(container, [self](const DeviceStateView &state) {
    if (!self) return;
    self->device_ = state;
    // Until the first report device_ holds its defaults, and this flag keeps them from being read
    // as an offline device.
    self->deviceKnown_ = true;
    self->rebuild();
  });
  // With nothing reported yet, this gives zero bars and hides the strip.
  rebuild();
}

bool SessionBanner::showsExpiredNotice() const {
  return findChild<QWidget *>(QStringLiteral("session_expired_notice")) != nullptr;
}

bool SessionBanner::showsOfflineNotice() const {
  return findChild<QWidget *>(QStringLiteral("no_network_notice")) != nullptr;
}

void SessionBanner::rebuild() {
  // An empty status_ compares unequal to expired, so an unknown session shows no notice and clears
  // the dismissal.
  const bool expired = status_ == SessionRefreshStatus::expired;
  // A later expiry shows the notice again.
  if (!expired) dismissed_ = false;
  // With supported false the result is false even when connected is false too, so such a device
  // gets no offline notice.
  const bool offline = deviceKnown_ && device_.supported && !device_.connected;

  // takeAt hands over the layout item, and deleting that item does not delete its widget, so both
  // are released here.
  while (QLayoutItem *item = notices_->takeAt(0)) {
    if (QWidget *old = item->widget()) {
      // deleteLater leaves the old bar in the tree for a while; without its name findChild cannot
      // mistake it for a current one.
      old->setObjectName(QString());
      old->hide();
      // A rebuild can start from the close button inside this bar, so deleting the bar at once
      // would destroy the button during its own click.
      old->deleteLater();
    }
    delete item;
  }
  const AppTheme &theme = themeOf(this);
  if (expired && !dismissed_) {
    QPointer<SessionBanner> self(this);
    NoticeBar::Options options;
    options.icon = AppIconRef::line("lock-keyhole");
    options.text = QStringLiteral("登录已过期，需要重新登录。本机已下载的文件与下载任务不受影响。");
    options.background = theme.colors.errorContainer;
    options.foreground = theme.colors.onErrorContainer;
    options.actionLabel = QStringLiteral("重新登录");
    options.action = [self] {
      if (self && self->container_) self->container_->read(appRouterProvider)->pushPage(QStringLiteral("/login"));
    };
    options.dismiss = [self] {
      if (!self) return;
      self->dismissed_ = true;
      self->rebuild();
    };
    auto *bar = new NoticeBar(std::move(options), this);
    bar->setObjectName(QStringLiteral("session_expired_notice"));
    notices_->addWidget(bar);
  }
  if (offline) {
    NoticeBar::Options options;
    options.icon = AppIconRef::line("wifi-off");
    options.text = QStringLiteral("当前没有网络连接：已保存到本机的文件仍可播放，下载任务会在网络恢复后继续。");
    options.background = theme.colors.surfaceContainerHighest;
    options.foreground = theme.colors.onSurfaceVariant;
    auto *bar = new NoticeBar(std::move(options), this);
    bar->setObjectName(QStringLiteral("no_network_notice"));
    notices_->addWidget(bar);
  }
  // Both notices can stand at once, the expired one first; a count of 0 hides their holder so it
  // takes no height.
  notices_->parentWidget()->setVisible(notices_->count() > 0);
}

}  // namespace ovra

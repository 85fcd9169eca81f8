/*
 * Shows whether background running is allowed and offers a button to the system setting. The
 * answer is an optional: readState() fills it through a feature hook and redraw() turns it,
 * together with opening_, into label and button. Both coroutines change the fields first and then
 * call redraw(), and after a wait they check that the row still exists before touching it.
 */
#include "app/shell/pages/settings/background_run_permission_row.h"

#include "app/core/container/service_container.h"
#include "app/core/lifecycle/lifecycle_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/notice/app_toast.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/pill_button.h"
#include "app/shell/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace ovra {

BackgroundRunPermissionRow::BackgroundRunPermissionRow(ServiceContainer &container, QWidget *parent)
    : QWidget(parent), container_(&container) {
  setObjectName(QStringLiteral("background_run_permission_row"));
  setMinimumHeight(59);
  const AppTheme &theme = themeOf(parent);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(16, 9, 12, 9);
  row->setSpacing(12);
  auto *texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(makeThemedLabel(
      QStringLiteral("允许后台生成字幕"), theme.text.bodyMedium.withSize(14.5).withWeight(500),
      [](const AppTheme &t) { return t.colors.onSurface; }, this));
  state_ = makePlainLabel(QString(), theme.text.bodySmall.withWeight(600), theme.colors.outline, this);
  state_->setObjectName(QStringLiteral("background_run_state"));
  texts->addWidget(state_);
  row->addLayout(texts, 1);
  PillButton::Options options;
  options.compact = true;
  button_ = new PillButton(
      QStringLiteral("去系统设置"), [this] { spawnGuarded(openSettings(), QStringLiteral("background run")); }, options,
      this);
  button_->setObjectName(QStringLiteral("background_run_button"));
  row->addWidget(button_, 0, Qt::AlignVCenter);
  // Needs the label and the button to exist. No answer has been read yet, so this first call hides
  // the state label.
  redraw();

  try {
    auto source = container.read(appLifecycleSourceProvider);
    // A user who changes the setting leaves the app and comes back, and the resumed state then
    // triggers a new read. With the row as context object, the connection ends when the row is
    // destroyed.
    connect(source.get(), &AppLifecycleSource::stateChanged, this, [this](AppLifecycleState state) {
      if (state == AppLifecycleState::resumed) spawnGuarded(readState(), QStringLiteral("background run"));
    });
  } catch (...) {
    // Without the lifecycle the state is read once.
  }
  spawnGuarded(readState(), QStringLiteral("background run"));
}

void BackgroundRunPermissionRow::redraw() {
  const AppTheme &theme = themeOf(this);
  // Three cases: no answer hides the label, true shows "已允许" in the good-status colour, false
  // shows "未设置" in the outline colour.
  state_->setVisible(allowed_.has_value());
  if (allowed_) {
    state_->setText(*allowed_ ? QStringLiteral("已允许") : QStringLiteral("未设置"));
    const QColor color = *allowed_ ? theme.shell.statusGood : theme.colors.outline;
    styleLabel(state_, theme.text.bodySmall.withWeight(600), color);
    // The application's style sheet repolishes labels; a rule of the label's own keeps its colour.
    state_->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
  }
  button_->setText(opening_ ? QStringLiteral("正在打开…") : QStringLiteral("去系统设置"));
  // While the settings are being opened the button has no handler, so further presses do nothing;
  // openSettings() also tests opening_ for calls that come from elsewhere.
  if (opening_)
    button_->setOnPressed({});
  else
    button_->setOnPressed([this] { spawnGuarded(openSettings(), QStringLiteral("background run")); });
  update();
}

QCoro::Task<void> BackgroundRunPermissionRow::readState() {
  QPointer<BackgroundRunPermissionRow> self(this);
  if (!container_) co_return;
  const std::optional<bool> answer = co_await featureHooks().isIgnoringBatteryOptimizations(*container_);
  // self has to be tested first, since allowed_ belongs to the row. An unchanged answer, including
  // none twice in a row, skips the redraw.
  if (!self || answer == allowed_) co_return;
  allowed_ = answer;
  redraw();
}

QCoro::Task<void> BackgroundRunPermissionRow::openSettings() {
  if (opening_ || !container_) co_return;
  QPointer<BackgroundRunPermissionRow> self(this);
  QPointer<QWidget> messenger(window());
  // Set before the wait, so a second call during it returns at once.
  opening_ = true;
  redraw();
  const std::optional<QString> failure = co_await featureHooks().openBatteryOptimizationSettings(*container_);
  // Comes before the check of self on purpose of order: the toast needs only the window, so a
  // failure is still reported when the row has gone but the window remains.
  if (failure) showAppToast(*failure, messenger, kDefaultToastDuration, std::nullopt, AppNoticeKind::error);
  if (!self) co_return;
  opening_ = false;
  redraw();
}

void BackgroundRunPermissionRow::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(themeOf(this).colors.surface);
  p.drawRoundedRect(QRectF(rect()), 16, 16);
}

}  // namespace ovra

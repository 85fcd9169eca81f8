/*
 * Turns an update decision and the progress of a run into texts, and draws a modal dialog from
 * them. updateDialogTexts depends on its arguments alone; render calls it and rebuilds the widgets
 * from the result. The service moves the run along: progressChanged stores the new progress in
 * progress_ and renders again, while clicks start work on the service without waiting for it, or
 * close the dialog. progress_ also decides what a click does, so the texts and runAction must
 * agree on what each phase offers.
 */
#include "app/messages/ui/update_dialog.h"

#include "app/core/format.h"
#include "app/messages/domain/app_update_installer.h"
#include "app/messages/domain/app_update_service.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/pages/legal/version_footer.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/pill_button.h"
#include "app/shell/ui/placeholders.h"
#include "app/shell/ui/progress_and_tabs.h"
#include "app/shell/ui/theme.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ovra {

// Works in two passes over the phase: the first fills the progress lines and the bar, the second
// the buttons. An empty label means no button, so a phase that sets none simply shows none. The
// action labels here must match what runAction does in the same phase.
UpdateDialogTexts updateDialogTexts(const AppUpdateDecision &decision, bool forced, const AppUpdateProgress &progress) {
  UpdateDialogTexts t;
  t.title = forced ? QStringLiteral("需要更新后才能继续使用") : QStringLiteral("发现新版本");
  const QString latest = versionWithoutBuild(decision.info.latestVersionName);
  // Without a known latest version the bare label is shown, while a missing installed version is
  // named as unknown below.
  t.versionLines << (latest.isEmpty() ? QStringLiteral("最新版本") : QStringLiteral("最新版本 ") + latest);
  const QString installed = versionWithoutBuild(decision.installed.versionName);
  t.versionLines << QStringLiteral("当前版本 ") + (installed.isEmpty() ? QStringLiteral("未知版本") : installed);
  if (decision.info.apkSize > 0) t.versionLines << QStringLiteral("安装包 ") + Format::bytes(decision.info.apkSize);
  const QStringList notes = decision.info.noteLines();
  if (!notes.isEmpty()) {
    t.versionLines << QStringLiteral("更新说明");
    for (const QString &line : notes) t.versionLines << QStringLiteral("· ") + line;
  }

  switch (progress.phase) {
    case AppUpdatePhase::idle:
      break;
    case AppUpdatePhase::downloading:
      t.showBar = true;
      t.fraction = progress.fraction();
      // With no total size there is no percentage to give, so the line shows the bytes received so
      // far.
      if (progress.totalBytes < 1)
        t.progressLines << QStringLiteral("正在下载（已下载 ") + Format::bytes(progress.receivedBytes) +
                               QStringLiteral("）");
      else
        t.progressLines << QStringLiteral("正在下载 %1%（%2 / %3）")
                               .arg(int(progress.fraction() * 100))
                               .arg(Format::bytes(progress.receivedBytes), Format::bytes(progress.totalBytes));
      break;
    case AppUpdatePhase::verifying:
      t.progressLines << QStringLiteral("正在校验安装包…");
      break;
    case AppUpdatePhase::installing:
      t.progressLines << QStringLiteral("正在调起系统安装…");
      break;
    case AppUpdatePhase::needsPermission:
      t.progressLines << progress.message.value_or(QStringLiteral("需要先允许安装未知来源的应用。"))
                      << QStringLiteral("打开「允许安装未知应用」后回到本页，会自动继续安装。");
      break;
    case AppUpdatePhase::launched:
      t.progressLines << QStringLiteral("已调起系统安装界面，请按系统提示完成安装。")
                      << QStringLiteral("装好新版本后重新打开即可。");
      break;
    case AppUpdatePhase::canceled:
      break;
    case AppUpdatePhase::failed:
      t.progressLines << progress.message.value_or(QStringLiteral("更新失败，请重试"));
      t.errorTone = true;
      break;
  }

  // While a run is busy the label stays empty and the dialog offers no way out among its buttons;
  // an optional one can still be left with Escape.
  if (!progress.isBusy()) t.dismissLabel = forced ? QStringLiteral("退出应用") : QStringLiteral("以后再说");
  switch (progress.phase) {
    case AppUpdatePhase::idle:
      t.actionLabel = QStringLiteral("立即更新");
      break;
    case AppUpdatePhase::downloading:
      t.actionLabel = QStringLiteral("取消下载");
      t.actionFilled = false;
      break;
    case AppUpdatePhase::verifying:
    case AppUpdatePhase::installing:
      t.actionLabel = QStringLiteral("请稍候…");
      t.actionFilled = false;
      t.actionEnabled = false;
      break;
    case AppUpdatePhase::needsPermission:
      t.secondaryLabel = QStringLiteral("去授权");
      t.actionLabel = QStringLiteral("我已授权，继续");
      break;
    case AppUpdatePhase::launched:
      // This button closes the dialog through done, so a forced dialog must not have it.
      if (!forced) t.actionLabel = QStringLiteral("完成");
      break;
    case AppUpdatePhase::canceled:
      t.actionLabel = QStringLiteral("重新下载");
      break;
    case AppUpdatePhase::failed:
      t.actionLabel = QStringLiteral("重试");
      break;
  }
  return t;
}

namespace {

// Empties a layout for the next render. takeAt hands over the item, so it is deleted here, spacers
// included. The widgets are hidden and deleted later, because a render may be set off by the click
// of a button that is among them. Nested layouts are not descended into; the three layouts passed
// here hold widgets and stretches.
void clearLayout(QLayout *layout) {
  while (QLayoutItem *item = layout->takeAt(0)) {
    if (QWidget *widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}

}  // namespace

// progress_ is read through service_, not through the parameter, which has been moved from by
// then; this relies on service_ being declared before progress_. The frame, the title label and
// the empty layouts are made once here, and render fills them.
UpdateDialog::UpdateDialog(std::shared_ptr<AppUpdateService> service, AppUpdateDecision decision, bool forced,
                           QWidget *parent)
    : QDialog(parent),
      service_(std::move(service)),
      decision_(std::move(decision)),
      forced_(forced),
      progress_(service_->progress()) {
  setObjectName(QStringLiteral("update_dialog"));
  setModal(true);
  setMinimumWidth(360);
  setWindowTitle(forced ? QStringLiteral("需要更新后才能继续使用") : QStringLiteral("发现新版本"));
  // Hiding the button is one part of keeping a forced dialog open; reject covers the other ways to
  // close it.
  if (forced) setWindowFlag(Qt::WindowCloseButtonHint, false);
  const AppTheme &theme = themeOf(parent);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, theme.colors.surfaceContainerHigh);
  palette.setColor(QPalette::WindowText, theme.colors.onSurface);
  setPalette(palette);
  setAutoFillBackground(true);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(12);
  title_ = makeWrappedLabel(QString(), theme.text.titleMedium.withSize(20), theme.colors.onSurface);
  title_->setObjectName(QStringLiteral("update_dialog_title"));
  layout->addWidget(title_);
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  versions_ = new QVBoxLayout;
  versions_->setSpacing(4);
  column->addLayout(versions_);
  progressBox_ = new QVBoxLayout;
  progressBox_->setSpacing(6);
  column->addSpacing(8);
  column->addLayout(progressBox_);
  column->addStretch(1);
  auto *scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // Versions, notes and progress scroll together, while the title and the buttons stay outside and
  // in view.
  scroll->setWidgetResizable(true);
  scroll->setWidget(content);
  scroll->setMinimumHeight(140);
  layout->addWidget(scroll, 1);
  buttons_ = new QHBoxLayout;
  buttons_->setSpacing(8);
  layout->addLayout(buttons_);

  QPointer<UpdateDialog> self(this);
  // The dialog is the context object, so the connection ends with it even though the service may
  // live on.
  connect(service_.get(), &AppUpdateService::progressChanged, this, [self](const AppUpdateProgress &progress) {
    if (!self) return;
    self->progress_ = progress;
    self->render();
  });
  // Back in the app after granting the permission elsewhere: the installation goes on by itself.
  lifecycle_ = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [self](Qt::ApplicationState state) {
    // This runs whenever the app becomes active, in whatever phase; whether there is something to
    // install is left to the service.
    if (self && state == Qt::ApplicationActive)
      spawnGuarded(self->service_->retryInstallIfPermitted(), QStringLiteral("update install on resume"));
  });
  // The signal reports later changes, so the progress copied at construction has to be drawn here.
  render();
}

// Ends the app-state callback before the members are destroyed; Qt itself would do so later, in
// the base destructors.
UpdateDialog::~UpdateDialog() { disconnect(lifecycle_); }

// Redraws everything for progress_: the title label is kept, and the three layouts are emptied and
// filled again. Pointers to their former widgets must not be kept across a call.
void UpdateDialog::render() {
  const AppTheme &theme = themeOf(this);
  const UpdateDialogTexts t = updateDialogTexts(decision_, forced_, progress_);
  title_->setText(t.title);
  clearLayout(versions_);
  for (const QString &line : t.versionLines) {
    // The heading is known by its text, so this string must stay equal to the one
    // updateDialogTexts adds. A note with the same words is not mistaken for it, since notes start
    // with "· ".
    const bool heading = line == QStringLiteral("更新说明");
    versions_->addWidget(makeWrappedLabel(line, heading ? theme.text.labelLarge : theme.text.bodyMedium,
                                          heading ? theme.colors.onSurface : theme.colors.onSurfaceVariant));
  }
  clearLayout(progressBox_);
  if (t.showBar) {
    auto *bar = new GradientProgressBar(t.fraction, 6);
    bar->setObjectName(QStringLiteral("update_progress_bar"));
    progressBox_->addWidget(bar);
  }
  for (const QString &line : t.progressLines) {
    QLabel *label =
        makeWrappedLabel(line, theme.text.bodyMedium, t.errorTone ? theme.colors.error : theme.colors.onSurface);
    label->setObjectName(QStringLiteral("update_progress_line"));
    progressBox_->addWidget(label);
  }

  clearLayout(buttons_);
  // clearLayout removed the former stretch too; without a new one the buttons would not be pushed
  // to the right.
  buttons_->addStretch(1);
  QPointer<UpdateDialog> self(this);
  if (!t.dismissLabel.isEmpty()) {
    QPushButton *dismiss = makeThemedButton(t.dismissLabel, ButtonVariant::text);
    dismiss->setObjectName(QStringLiteral("update_dismiss"));
    const bool leaveApp = forced_;
    connect(dismiss, &QPushButton::clicked, this, [self, leaveApp] {
      // A forced dialog ends the app directly and does not pass through done.
      if (leaveApp)
        QCoreApplication::quit();
      else if (self)
        self->done(QDialog::Rejected);
    });
    buttons_->addWidget(dismiss);
  }
  if (!t.secondaryLabel.isEmpty()) {
    QPushButton *secondary = makeThemedButton(t.secondaryLabel, ButtonVariant::text);
    secondary->setObjectName(QStringLiteral("update_secondary"));
    connect(secondary, &QPushButton::clicked, this, [self] {
      if (self) self->runSecondary();
    });
    buttons_->addWidget(secondary);
  }
  if (!t.actionLabel.isEmpty()) {
    QPushButton *action = makeThemedButton(t.actionLabel, t.actionFilled ? ButtonVariant::filled : ButtonVariant::text);
    action->setObjectName(QStringLiteral("update_action"));
    action->setEnabled(t.actionEnabled);
    connect(action, &QPushButton::clicked, this, [self] {
      if (self) self->runAction();
    });
    buttons_->addWidget(action);
  }
}

// Acts on the phase at the time of the click. The service's coroutines are started and not
// awaited; their outcome comes back as progressChanged.
void UpdateDialog::runAction() {
  switch (progress_.phase) {
    case AppUpdatePhase::idle:
      spawnGuarded(service_->runUpdate(), QStringLiteral("update run"));
      break;
    case AppUpdatePhase::downloading:
      service_->cancelDownload();
      break;
    case AppUpdatePhase::needsPermission:
      spawnGuarded(service_->retryInstallIfPermitted(), QStringLiteral("update install after permission"));
      break;
    case AppUpdatePhase::launched:
      done(QDialog::Accepted);
      break;
    case AppUpdatePhase::canceled:
    case AppUpdatePhase::failed:
      spawnGuarded(service_->retry(), QStringLiteral("update retry"));
      break;
    // The button is disabled in these phases. They are listed instead of using a default, so a
    // compiler can warn when a new phase is left out.
    case AppUpdatePhase::verifying:
    case AppUpdatePhase::installing:
      break;
  }
}

namespace {

// The installer is held for the whole call.
QCoro::Task<void> openPermissionSettings(std::shared_ptr<AppUpdateInstaller> installer) {
  QCoro::Task<void> opening = installer->openInstallPermissionSettings();
  co_await std::move(opening);
}

}  // namespace

void UpdateDialog::runSecondary() {
  // A failure here is reported as an uncaught error and leaves the dialog as it is.
  spawnGuarded(openPermissionSettings(service_->installer()), QStringLiteral("install permission settings"));
}

// QDialog's close event comes through here as well and is ignored if the dialog is still visible
// afterwards, so a forced dialog also stays when the window system asks it to close.
void UpdateDialog::reject() {
  // The back action (Escape) leaves an optional dialog only.
  if (!forced_) done(QDialog::Rejected);
}

void UpdateDialog::done(int result) {
  // Closing while the package downloads ends the run as cancelled.
  if (progress_.phase == AppUpdatePhase::downloading) service_->cancelDownload();
  // Emits finished, which is what showUpdateDialog waits for.
  QDialog::done(result);
}

}  // namespace ovra

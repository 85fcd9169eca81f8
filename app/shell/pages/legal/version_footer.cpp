/*
 * Shows the installed version in a small centred label. The constructor puts up a loading text and
 * starts a coroutine that reads the version and replaces it.
 */
#include "app/shell/pages/legal/version_footer.h"

#include "app/core/container/service_container.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ovra {

// Cuts the build part: " 1.4.2+87 " becomes "1.4.2". A plus sign in first place leaves nothing
// before it, so "+87" is returned whole.
QString versionWithoutBuild(const QString &text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return QString();
  const qsizetype plus = trimmed.indexOf(QLatin1Char('+'));
  if (plus <= 0) return trimmed;
  return trimmed.left(plus).trimmed();
}

namespace version_footer_detail {

// Both pointers are weak because the footer or the container may go away around the read; the
// label is tested again after the await.
QCoro::Task<void> readVersion(QPointer<QLabel> label, QPointer<ServiceContainer> container) {
  if (!container) co_return;
  // If the read throws, this default value stays in place.
  AppVersionInfo info;
  try {
    info = co_await featureHooks().installedVersion(*container);
  } catch (...) {
    // The version read never fails the footer: it shows the unknown version.
  }
  if (!label) co_return;
  const QString version = versionWithoutBuild(info.versionName);
  label->setText(QStringLiteral("Orvane · 当前版本 ") + (version.isEmpty() ? QStringLiteral("未知版本") : version));
}

}  // namespace version_footer_detail

VersionFooter::VersionFooter(ServiceContainer &container, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("version_footer"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 8);
  label_ = makeThemedLabel(
      QStringLiteral("Orvane · 当前版本 读取中…"), themeOf(parent).text.bodySmall.withSize(11),
      [](const AppTheme &t) { return withOpacity(t.colors.onSurfaceVariant, 0.72); }, this);
  label_->setAlignment(Qt::AlignCenter);
  column->addWidget(label_);
  // Started last, since the coroutine needs label_ to exist.
  spawnGuarded(version_footer_detail::readVersion(label_, &container), QStringLiteral("version footer"));
}

QString VersionFooter::text() const { return label_->text(); }

}  // namespace ovra

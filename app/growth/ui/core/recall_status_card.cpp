/*
 * Shows a title and one or two lines about a single campaign, looked up in the watched list of
 * recall tasks. The constructor sets up the card and the watcher once; rebuild() then replaces the
 * whole body on each change of the list. lines() reads the labels back by the object name that
 * rebuild() gives them, so the two must agree on that name.
 */
#include "app/growth/ui/core/recall_status_card.h"

#include "app/core/container/provider_watcher.h"
#include "app/growth/domain/core/growth_providers.h"
#include "app/shell/ui/kit.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ovra {

RecallStatusCard::RecallStatusCard(ServiceContainer &container, QString campaignId, QWidget *parent)
    : QWidget(parent), campaignId_(std::move(campaignId)) {
  setObjectName(QStringLiteral("recall_status_card"));
  body_ = new QWidget;
  auto *bodyLayout = new QVBoxLayout(body_);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  bodyLayout->setSpacing(6);

  AppCard::Options options;
  options.elevated = true;
  options.margin = QMargins(0, 0, 0, 16);
  auto *card = new AppCard(body_, options);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(card);

  watcher_ = new ProviderWatcher(container, this, [this] { rebuild(); });
  // The first call also starts the watching, so it needs body_ and watcher_ in place.
  rebuild();
}

void RecallStatusCard::rebuild() {
  auto *layout = static_cast<QVBoxLayout *>(body_->layout());
  while (QLayoutItem *item = layout->takeAt(0)) {
    // Deleted at once and not later: lines() searches the children of body_ and would otherwise
    // still find the old lines.
    delete item->widget();
    delete item;
  }
  const AppTheme &theme = themeOf(this);
  const auto onSurface = [](const AppTheme &t) { return t.colors.onSurface; };
  const auto variant = [](const AppTheme &t) { return t.colors.onSurfaceVariant; };
  layout->addWidget(makeThemedLabel(QStringLiteral("运营召回"), theme.text.titleMedium, onSurface));

  const AsyncValue<std::vector<RecallTask>> tasks = watcher_->watch(recallTasksProvider);
  // A list not yet read and a list without this campaign both end in the one waiting line. A
  // failed read has no text of its own here.
  const std::optional<RecallTask> task = findRecallTask(tasks.valueOrNull(), campaignId_);
  QStringList texts;
  if (!task) {
    texts << QStringLiteral("召回状态同步中…");
  } else {
    texts << QStringLiteral("活动：") + task->campaignName
          << QStringLiteral("奖励状态：") + recallStatusLabel(task->status);
  }
  for (const QString &text : texts) {
    // The campaign's name comes from the service: plain text only.
    QLabel *line = makeThemedLabel(text, theme.text.bodyMedium, variant);
    line->setWordWrap(true);
    line->setObjectName(QStringLiteral("recall_status_line"));
    layout->addWidget(line);
  }
}

QStringList RecallStatusCard::lines() const {
  QStringList out;
  for (const QLabel *label : body_->findChildren<QLabel *>(QStringLiteral("recall_status_line"))) out << label->text();
  return out;
}

}  // namespace ovra

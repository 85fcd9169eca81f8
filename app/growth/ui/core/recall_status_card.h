#pragma once

#include <QWidget>

namespace ovra {

class ServiceContainer;
class ProviderWatcher;

// The card under a recall message: the campaign's name and how far its reward has come, from the user's
// recall tasks (read once, then kept until the account changes). It has no action.
class RecallStatusCard : public QWidget {
  Q_OBJECT
 public:
  RecallStatusCard(ServiceContainer &container, QString campaignId, QWidget *parent = nullptr);

  // The lines under the title, as shown (tests read them).
  QStringList lines() const;

 private:
  void rebuild();

  QString campaignId_;
  ProviderWatcher *watcher_ = nullptr;
  QWidget *body_ = nullptr;
};

}  // namespace ovra

#pragma once

#include "app/core/container/providers.h"
#include "app/messages/domain/feedback_item.h"
#include "app/messages/ui/swapped_body_page.h"
#include "app/shell/container/feature_hooks.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace ovra {

class PillButton;
class SegmentedTabs;

// The feedback page: the form (kind, text, contact) and the user's history with the official replies.
// Opening it tells the service the replies were seen.
class FeedbackPage : public SwappedBodyPage {
  Q_OBJECT
 public:
  // takedownUrl: the service's takedown page on its web host.
  FeedbackPage(ServiceContainer &container, QUrl takedownUrl, QWidget *parent = nullptr);

  FeedbackType type() const { return type_; }
  bool busy() const { return busy_; }
  int contentLength() const;
  bool canSubmit() const;
  void setType(FeedbackType type);
  QCoro::Task<void> submit();
  QCoro::Task<void> refresh();

 private:
  void redraw() override;
  QWidget *buildForm();
  void contentChanged();
  void updateSubmitState();
  void rebuildHistory();
  static QCoro::Task<void> submitWith(QPointer<FeedbackPage> self);
  static QCoro::Task<void> markRepliesSeen(QPointer<FeedbackPage> self);

  QPointer<ServiceContainer> container_;
  QUrl takedownUrl_;
  FeedbackType type_ = FeedbackType::feature;
  bool busy_ = false;
  UserPresence presence_ = UserPresence::unknown;
  bool repliesSeenScheduled_ = false;
  WatchHandle userWatch_;
  ProviderSubscription history_;
  SegmentedTabs *tabs_ = nullptr;
  QWidget *takedownHint_ = nullptr;
  QPlainTextEdit *content_ = nullptr;
  QLabel *counter_ = nullptr;
  QLabel *missing_ = nullptr;
  QLineEdit *contact_ = nullptr;
  PillButton *submitButton_ = nullptr;
  QVBoxLayout *historyLayout_ = nullptr;
  QWidget *historyView_ = nullptr;
  QString lastContent_;
};

}  // namespace ovra

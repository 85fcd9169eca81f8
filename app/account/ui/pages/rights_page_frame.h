#pragma once

// The frame the membership and capacity pages share: an app bar with a back control and a small
// refresh indicator, over a list that can always be pulled to refresh (also when it is short).

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace ovra {

class CircularSpinner;
class ListPlaceholder;
class ServiceContainer;

// Awaits a refresh of the remote configuration, whatever its outcome.
QCoro::Task<void> refreshConfigurationQuietly(QPointer<ServiceContainer> scope);

class RightsPageFrame : public QWidget {
  Q_OBJECT
 public:
  // refresh runs for a pull and completes when the refresh is over.
  RightsPageFrame(const QString &title, std::function<QCoro::Task<void>()> refresh, QWidget *parent = nullptr);

  // The column of the list's content (padding 16 left and right).
  QVBoxLayout *column() const { return column_; }
  // Starts a refresh unless one runs; the indicator shows while it does.
  void startRefresh();
  bool isRefreshing() const { return refreshing_; }

 private:
  static QCoro::Task<void> runRefresh(QPointer<RightsPageFrame> self, QCoro::Task<void> refresh);

  std::function<QCoro::Task<void>()> refresh_;
  QVBoxLayout *column_;
  CircularSpinner *indicator_;
  bool refreshing_ = false;
};

// Replaces what a slot of a column shows: the old widget goes, the new one takes its place.
class SwapSlot : public QWidget {
  Q_OBJECT
 public:
  explicit SwapSlot(QWidget *parent = nullptr);
  void setContent(QWidget *content);
  QWidget *content() const { return content_; }

 private:
  QWidget *content_ = nullptr;
};

}  // namespace ovra

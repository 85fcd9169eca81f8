#pragma once

#include "app/shell/container/feature_hooks.h"
#include "app/shell/ui/app_icon_ref.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace ovra {

class ServiceContainer;

// The tabs of the home shell: the branch index is the tab's identity.
struct ShellTab {
  int index;
  const char *label;  // nullptr: the account card stands for it
  AppIconRef icon;
  const char *analyticsName;
};
const std::array<ShellTab, 6> &shellTabs();

// One row of the panel: icon, label and an optional badge pill.
class NavigationEntry : public QAbstractButton {
  Q_OBJECT
 public:
  NavigationEntry(const AppIconRef &icon, const QString &label, QWidget *parent = nullptr);
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  void setBadge(std::optional<QString> badge);
  const std::optional<QString> &badge() const { return badge_; }
  QSize sizeHint() const override { return QSize(200, 46); }

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  AppIconRef icon_;
  bool selected_ = false;
  std::optional<QString> badge_;
};

// The account tile at the bottom of the panel: avatar, nickname (or "未登录") and a hint line.
class NavigationAccountCard : public QAbstractButton {
  Q_OBJECT
 public:
  explicit NavigationAccountCard(ServiceContainer &container, QWidget *parent = nullptr);
  void setUser(const std::optional<ShellUser> &user);
  void setSelected(bool selected);
  QString title() const;
  QString hint() const;
  QSize sizeHint() const override { return QSize(240, 62); }

 protected:
  void paintEvent(QPaintEvent *) override;
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  void restyle();

  QPointer<ServiceContainer> container_;
  std::optional<ShellUser> user_;
  bool selected_ = false;
  QWidget *avatar_ = nullptr;
  QLabel *title_ = nullptr;
  QLabel *hint_ = nullptr;
  // Both lines end in an ellipsis when the card is too narrow for them.
  void showTexts();
};

// The navigation panel: the app's name, five entries and the account card. Shown as the side rail on wide
// windows and inside the drawer on narrow ones.
class NavigationPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRailWidth = 282;

  NavigationPanel(ServiceContainer &container, bool rail, QWidget *parent = nullptr);

  void setCurrentIndex(int index);
  int currentIndex() const { return current_; }
  // The badge of "传输": the number of tasks neither completed nor failed.
  void setActiveTaskCount(qint64 active);
  static std::optional<QString> badgeTextFor(qint64 active);

  NavigationEntry *entry(int index) const;
  NavigationAccountCard *accountCard() const { return account_; }
  bool isRail() const { return rail_; }

 signals:
  void tabChosen(int index);
  void accountChosen();
  void closeRequested();

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  bool rail_;
  int current_ = 0;
  std::vector<std::pair<int, NavigationEntry *>> entries_;
  NavigationAccountCard *account_ = nullptr;
  WatchHandle userWatch_;
  WatchHandle taskWatch_;
};

}  // namespace ovra

#pragma once
// The sheet in which the user picks which of the magnet links found on the clipboard to add.

#include <QStringList>
#include <QVector>
#include "app/resources/ui/resource_view_kit.h"

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ovra {

class PillButton;

// The choice, initially every link.
class ClipboardLinkSheetState {
 public:
  explicit ClipboardLinkSheetState(QStringList links);
  const QStringList &links() const { return links_; }
  bool isChosen(int index) const { return chosen_.value(index); }
  int chosenCount() const;
  bool allSelected() const;
  void toggle(int index);
  void toggleAll();
  // The chosen links in list order.
  QStringList chosenLinks() const;
  QString countText() const;  // "已选 N 个／共 M 个"

 private:
  QStringList links_;
  QVector<bool> chosen_;
};

class ClipboardLinkSheet : public resview::SheetSurface {
  Q_OBJECT
 public:
  // onDone gets the chosen links from "立即添加", none from the close button.
  ClipboardLinkSheet(QStringList links, std::function<void(std::optional<QStringList>)> onDone,
                     QWidget *parent = nullptr);
  const ClipboardLinkSheetState &state() const { return state_; }

 private:
  void refresh();

  ClipboardLinkSheetState state_;
  std::function<void(std::optional<QStringList>)> onDone_;
  QLabel *count_ = nullptr;
  QPushButton *selectAll_ = nullptr;
  QPushButton *toggle_ = nullptr;
  PillButton *add_ = nullptr;
  QVector<QPushButton *> rowChecks_;
};

}  // namespace ovra

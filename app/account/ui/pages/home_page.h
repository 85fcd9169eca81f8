#pragma once

#include "app/account/ui/views/rights_looks.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QScrollArea;

namespace ovra {

class ServiceContainer;

// The first tab: the hero at the top; the rights card and the link input panel at the bottom. On a short
// window (below 460 of room) the gaps shrink.
class HomePage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCompactHeight = 460;

  explicit HomePage(ServiceContainer &container, QWidget *parent = nullptr);
  // The page with a rights card that follows nothing, showing `look`, over the given link panel (previews).
  static HomePage *preview(const RightsCardLook &look, QWidget *linkPanel);
  bool isCompact() const { return compact_; }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  HomePage(QWidget *rightsCard, QWidget *linkPanel, std::function<void()> openMine, QWidget *parent);
  void fitTo(int availableHeight);

  QScrollArea *scroll_;
  QWidget *content_;
  QWidget *topGap_;
  QWidget *middleGap_;
  bool compact_ = false;
};

}  // namespace ovra

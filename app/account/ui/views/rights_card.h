#pragma once

#include "app/account/ui/views/rights_looks.h"
#include "app/core/container/async_value.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace ovra {

class PillButton;
class ServiceContainer;

// The home page's rights card: tier, capacity and concurrent downloads. It shows the start-up hint's
// tier until the entitlements arrive, and never a placeholder figure. A tap opens the membership page.
class RightsCard : public QWidget {
  Q_OBJECT
 public:
  explicit RightsCard(ServiceContainer &container, QWidget *parent = nullptr);
  // A card that follows nothing (previews); show() sets what it shows.
  static RightsCard *detached(QWidget *parent = nullptr);

  void show(const RightsCardLook &look);
  const RightsCardLook &look() const { return look_; }

 protected:
  void paintEvent(QPaintEvent *) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

 private:
  RightsCard(ServiceContainer *container, QWidget *parent);
  void openMembership();

  QPointer<ServiceContainer> container_;
  RightsCardLook look_;
  QWidget *tile_;
  QLabel *title_;
  QLabel *line_;
  PillButton *manage_;
};

}  // namespace ovra

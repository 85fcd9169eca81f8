#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace ovra {

class ServiceContainer;

// Marks the widget under which every page of one container lives (the routed app); a page finds its
// container through its parent chain, without holding it.
class ContainerScope : public QObject {
  Q_OBJECT
 public:
  ContainerScope(ServiceContainer &container, QWidget *root);
  // The container of the nearest scope above the widget; null outside any, or once it is gone.
  static ServiceContainer *of(const QWidget *widget);

 private:
  QPointer<ServiceContainer> container_;
};

}  // namespace ovra

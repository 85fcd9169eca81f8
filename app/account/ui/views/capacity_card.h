#pragma once

#include "app/account/domain/rights/capacity_service.h"
#include "app/core/container/async_value.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace ovra {

class GradientProgressBar;
class ServiceContainer;

// The compact capacity card of the cloud page: used against total with a bar and a footer. It shows
// figures only for a summary that rests on the service's statement, never an error text of its own; a
// tap opens the capacity page, its "扩容" pill the membership page.
class CapacityCard : public QWidget {
  Q_OBJECT
 public:
  explicit CapacityCard(ServiceContainer &container, QWidget *parent = nullptr);
  // A card that follows nothing: show() sets what it shows (previews and tests).
  static CapacityCard *detached(QWidget *parent = nullptr);

  // The figures of a provider state (none while loading, failed or not synced).
  static std::optional<CapacitySummary> figuresOf(const AsyncValue<CapacitySummary> &state);
  // The bar's value for a provider state.
  static double progressOf(const AsyncValue<CapacitySummary> &state);

  void show(const AsyncValue<CapacitySummary> &state);
  QString valueText() const;
  QString footerText() const;
  double progress() const;

 protected:
  void mouseReleaseEvent(QMouseEvent *event) override;

 private:
  CapacityCard(ServiceContainer *container, QWidget *parent);
  void push(const QString &location);

  QPointer<ServiceContainer> container_;
  QLabel *used_;
  QLabel *total_;
  GradientProgressBar *bar_;
  QLabel *footer_;
};

}  // namespace ovra

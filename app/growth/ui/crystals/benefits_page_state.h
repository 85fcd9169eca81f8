#pragma once
// The state of the benefits page: the mall's filter and page, the one exchange that may run, and the
// reload after an exchange. Owned by the page; every step after a wait checks that it still exists.

#include "app/growth/domain/crystals/speed_stone_records.h"
#include "app/shell/notice/app_toast.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace ovra {

class ServiceContainer;

class BenefitsPageState : public QObject {
  Q_OBJECT
 public:
  // Asks the user to confirm an exchange; true only for "立即兑换".
  using Confirm = std::function<QCoro::Task<bool>(BenefitProduct product)>;
  // Shows a toast.
  using Notify = std::function<void(const QString &message, AppNoticeKind tone)>;

  BenefitsPageState(ServiceContainer &container, Confirm confirm, Notify notify, QObject *parent = nullptr);

  int pageNumber() const { return page_; }
  const std::optional<QString> &filterKind() const { return filter_; }
  const std::optional<QString> &exchangingCode() const { return exchanging_; }

  void selectFilter(std::optional<QString> kind);
  void goToPage(int page);
  QCoro::Task<void> reload();
  QCoro::Task<void> exchangeProduct(BenefitProduct product);

 signals:
  void changed();

 private:
  ServiceContainer &container_;
  Confirm confirm_;
  Notify notify_;
  int page_ = 1;
  std::optional<QString> filter_;
  std::optional<QString> exchanging_;
};

}  // namespace ovra

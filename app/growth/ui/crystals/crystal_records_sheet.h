#pragma once

#include "app/growth/domain/crystals/speed_stone_records.h"

#include <QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace ovra {

class SpeedStoneApi;

// The records sheet: "兑换记录" and "晶石流水", each read once when the sheet opens, paged by 30, each tab
// keeping its page while the other shows.
class CrystalRecordsMenu : public QWidget {
  Q_OBJECT
 public:
  enum class Tab { orders, ledger };
  template <class T>
  struct Pending {
    bool done = false;
    bool failed = false;
    std::vector<T> items;
  };

  explicit CrystalRecordsMenu(std::shared_ptr<SpeedStoneApi> api, QWidget *parent = nullptr);
  // A menu over results already at hand (previews).
  CrystalRecordsMenu(Pending<SpeedStoneExchangeOrder> orders, Pending<SpeedStoneTransaction> ledger,
                     QWidget *parent = nullptr);

  Tab tab() const { return tab_; }
  void showTab(Tab tab);
  int ordersPage() const { return ordersPage_; }
  int ledgerPage() const { return ledgerPage_; }
  void setPage(Tab tab, int page);

 private:
  void setUp();
  void rebuild();
  QCoro::Task<void> loadOrders(std::shared_ptr<SpeedStoneApi> api);
  QCoro::Task<void> loadLedger(std::shared_ptr<SpeedStoneApi> api);

  Tab tab_ = Tab::orders;
  int ordersPage_ = 1;
  int ledgerPage_ = 1;
  Pending<SpeedStoneExchangeOrder> orders_;
  Pending<SpeedStoneTransaction> ledger_;
  QWidget *body_ = nullptr;
};

// The sheet's box: 0.62 of the window's height, holding the menu.
QWidget *buildCrystalRecordsSheet(QWidget *menu, int windowHeight);

}  // namespace ovra

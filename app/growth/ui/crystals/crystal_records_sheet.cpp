/*
 * Shows the exchange orders and the crystal ledger as two tabs of one menu, and wraps that menu in
 * a sheet. Each list has its own Pending record and page number, filled either by a load started
 * in the constructor or by the caller. Every change of tab, page or data is stored first and then
 * drawn by rebuild(), which replaces the whole content of body_. setUp() has to run before
 * anything else can call rebuild(), because it creates body_.
 */
#include "app/growth/ui/crystals/crystal_records_sheet.h"

#include "app/growth/domain/crystals/speed_stone_api.h"
#include "app/growth/ui/crystals/benefit_texts.h"
#include "app/growth/ui/crystals/brand_hero_card.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/ui/kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace ovra {

namespace {

QColor recordsOnSurface(const AppTheme &t) { return t.colors.onSurface; }
QColor recordsOnSurfaceVariant(const AppTheme &t) { return t.colors.onSurfaceVariant; }

// Equal stretches above and below keep the widget in the vertical middle, provided the caller
// gives the box the spare height.
QWidget *centred(QWidget *widget) {
  auto *box = new QWidget;
  auto *layout = new QVBoxLayout(box);
  layout->addStretch(1);
  layout->addWidget(widget, 0, Qt::AlignCenter);
  layout->addStretch(1);
  return box;
}

QWidget *centredText(const QString &text) {
  QLabel *label = makeThemedLabel(text, appTheme().text.bodyMedium, recordsOnSurfaceVariant);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setObjectName(QStringLiteral("records_state_text"));
  return centred(label);
}

QWidget *orderRow(const SpeedStoneExchangeOrder &order) {
  const AppTheme &theme = appTheme();
  auto *box = new QWidget;
  auto *row = new QHBoxLayout(box);
  row->setContentsMargins(0, 8, 0, 8);
  row->setSpacing(12);
  row->addWidget(
      new ToneIconTile(V3Tone::blue, new AppIcon(AppIconRef::line("gift"), 18, V3Tone::foreground(V3Tone::blue)), 38));
  auto *middle = new QVBoxLayout;
  middle->setSpacing(4);
  QLabel *name = makeThemedLabel(order.productName, theme.text.bodyMedium.withWeight(700), recordsOnSurface);
  name->setWordWrap(true);
  middle->addWidget(name);
  auto *meta = new QHBoxLayout;
  meta->setSpacing(6);
  // Only the exact status "SUCCESS" counts as granted; any other value shows "未发放". The time
  // beside it is decided separately, by whether completedAt is set.
  const bool granted = order.status == u"SUCCESS";
  meta->addWidget(new ToneChip(granted ? QStringLiteral("已发放") : QStringLiteral("未发放"),
                               granted ? V3ChipTone::green : V3ChipTone::gray));
  meta->addWidget(makeThemedLabel(order.completedAt ? formatRecordTime(*order.completedAt) : QStringLiteral("处理中"),
                                  theme.text.bodySmall, recordsOnSurfaceVariant));
  meta->addStretch(1);
  middle->addLayout(meta);
  row->addLayout(middle, 1);
  // The minus sign is part of the text, so a cost of 300 reads "-300 晶石".
  row->addWidget(makeThemedLabel(QStringLiteral("-%1 晶石").arg(order.cost), theme.text.bodyMedium.withWeight(700),
                                 recordsOnSurface));
  box->setObjectName(QStringLiteral("exchange_order_row"));
  return box;
}

QWidget *ledgerRow(const SpeedStoneTransaction &line) {
  const AppTheme &theme = appTheme();
  auto *box = new QWidget;
  auto *row = new QHBoxLayout(box);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(12);
  // Zero is not a credit and takes the grey minus look. The plus sign has to be written out for
  // credits, while a debit brings its own: 50 reads "+50" and -300 reads "-300".
  const bool credit = line.amount > 0;
  const V3Tone::Value tone = credit ? V3Tone::green : V3Tone::gray;
  row->addWidget(new ToneIconTile(
      tone, new AppIcon(AppIconRef::line(credit ? "plus" : "minus"), 16, V3Tone::foreground(tone)), 32));
  auto *middle = new QVBoxLayout;
  middle->setSpacing(2);
  middle->addWidget(makeThemedLabel(speedStoneTransactionTypeLabel(line.type), theme.text.bodyMedium.withWeight(700),
                                    recordsOnSurface));
  // A missing description and one made only of spaces both end up empty here, and the line then
  // shows the time without a separator.
  const QString description = line.description.value_or(QString()).trimmed();
  const QString time = formatRecordTime(line.createdAt);
  QLabel *sub = makeThemedLabel(description.isEmpty() ? time : description + QStringLiteral(" · ") + time,
                                theme.text.bodySmall, recordsOnSurfaceVariant);
  sub->setWordWrap(true);
  middle->addWidget(sub);
  row->addLayout(middle, 1);
  QLabel *amount =
      credit ? makePlainLabel(QStringLiteral("+%1").arg(line.amount), theme.text.bodyMedium.withWeight(700),
                              theme.reward.credit)
             : makeThemedLabel(QString::number(line.amount), theme.text.bodyMedium.withWeight(700), recordsOnSurface);
  amount->setObjectName(QStringLiteral("ledger_amount"));
  row->addWidget(amount);
  box->setObjectName(QStringLiteral("ledger_row"));
  return box;
}

}  // namespace

CrystalRecordsMenu::CrystalRecordsMenu(std::shared_ptr<SpeedStoneApi> api, QWidget *parent) : QWidget(parent) {
  // Comes before the loads because each of them ends in rebuild(), which needs body_.
  setUp();
  // Both start at once; each list waits for its own.
  spawnGuarded(loadOrders(api));
  spawnGuarded(loadLedger(api));
}

// Takes lists that were obtained elsewhere and starts no load. A list whose done flag is unset
// keeps showing the spinner.
CrystalRecordsMenu::CrystalRecordsMenu(Pending<SpeedStoneExchangeOrder> orders, Pending<SpeedStoneTransaction> ledger,
                                       QWidget *parent)
    : QWidget(parent), orders_(std::move(orders)), ledger_(std::move(ledger)) {
  setUp();
}

void CrystalRecordsMenu::setUp() {
  setObjectName(QStringLiteral("crystal_records_menu"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 8);
  layout->setSpacing(12);
  body_ = new QWidget;
  auto *bodyLayout = new QVBoxLayout(body_);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(body_, 1);
  rebuild();
}

// The result is gathered in a local record and moved into the member only once the menu is known
// to exist. The shared pointer parameter lives in the coroutine, so the API object outlasts the
// wait even if the menu is closed.
QCoro::Task<void> CrystalRecordsMenu::loadOrders(std::shared_ptr<SpeedStoneApi> api) {
  QPointer<CrystalRecordsMenu> self(this);
  Pending<SpeedStoneExchangeOrder> outcome;
  try {
    auto job = api->exchangeOrders();
    outcome.items = co_await std::move(job);
  } catch (...) {
    outcome.failed = true;
  }
  // Set after a failure as well, since rebuild() shows the spinner for as long as it is false.
  outcome.done = true;
  if (!self) co_return;
  orders_ = std::move(outcome);
  rebuild();
}

// Works like loadOrders() but writes only ledger_, so a failure here leaves the orders tab usable,
// and the reverse.
QCoro::Task<void> CrystalRecordsMenu::loadLedger(std::shared_ptr<SpeedStoneApi> api) {
  QPointer<CrystalRecordsMenu> self(this);
  Pending<SpeedStoneTransaction> outcome;
  try {
    auto job = api->transactions(200);
    outcome.items = co_await std::move(job);
  } catch (...) {
    outcome.failed = true;
  }
  outcome.done = true;
  if (!self) co_return;
  ledger_ = std::move(outcome);
  rebuild();
}

// Neither page number is touched, so going back to a tab returns to the page it was left on.
void CrystalRecordsMenu::showTab(Tab tab) {
  tab_ = tab;
  rebuild();
}

// The tab is passed in rather than read from tab_, so the number goes to the list whose pager was
// used.
void CrystalRecordsMenu::setPage(Tab tab, int page) {
  (tab == Tab::orders ? ordersPage_ : ledgerPage_) = page;
  rebuild();
}

// Draws the title and the tabs in every state, then one of four bodies, tested in this order:
// loading, failed, empty, list.
void CrystalRecordsMenu::rebuild() {
  auto *layout = static_cast<QVBoxLayout *>(body_->layout());
  // A chip of the old content may be the sender of this change: it goes on the next turn.
  while (QLayoutItem *item = layout->takeAt(0)) {
    if (QWidget *old = item->widget()) {
      // Deferred deletion leaves the old widget a child of body_ until the event loop runs, so it
      // is hidden at once to keep it from showing among the new content.
      old->hide();
      old->deleteLater();
    }
    // takeAt() hands over the layout item, and deleting it does not delete the widget it holds.
    delete item;
  }
  const AppTheme &theme = appTheme();
  layout->addWidget(makeThemedLabel(QStringLiteral("记录"), theme.text.titleMedium.withWeight(700), recordsOnSurface));
  // The callbacks below hold this guarded pointer instead of a bare this, and do nothing once the
  // menu is gone.
  QPointer<CrystalRecordsMenu> self(this);
  auto *tabs = new QWidget;
  auto *tabRow = new QHBoxLayout(tabs);
  tabRow->setContentsMargins(0, 0, 0, 0);
  auto *ordersChip = new SelectChip(
      QStringLiteral("兑换记录"), tab_ == Tab::orders,
      [self] {
        if (self) self->showTab(Tab::orders);
      },
      QStringLiteral("查看兑换记录"));
  ordersChip->setObjectName(QStringLiteral("benefits_records_tab_orders"));
  auto *ledgerChip = new SelectChip(
      QStringLiteral("晶石流水"), tab_ == Tab::ledger,
      [self] {
        if (self) self->showTab(Tab::ledger);
      },
      QStringLiteral("查看晶石流水"));
  ledgerChip->setObjectName(QStringLiteral("benefits_records_tab_ledger"));
  tabRow->addWidget(ordersChip, 1);
  tabRow->addWidget(ledgerChip, 1);
  layout->addWidget(tabs);

  const bool orders = tab_ == Tab::orders;
  const bool done = orders ? orders_.done : ledger_.done;
  const bool failed = orders ? orders_.failed : ledger_.failed;
  const bool empty = orders ? orders_.items.empty() : ledger_.items.empty();
  if (!done) {
    layout->addWidget(centred(new CircularSpinner(24, 2.5)), 1);
    return;
  }
  // Has to come before the empty test: a failed load leaves no items either, and would otherwise
  // read as "no records yet".
  if (failed) {
    layout->addWidget(centredText(orders ? QStringLiteral("兑换记录暂时读取失败，关掉后可以再试一次。")
                                         : QStringLiteral("晶石流水暂时读取失败，关掉后可以再试一次。")),
                      1);
    return;
  }
  if (empty) {
    layout->addWidget(centredText(orders ? QStringLiteral("还没有兑换记录") : QStringLiteral("暂无晶石记录")), 1);
    return;
  }
  auto *listBox = new QWidget;
  auto *list = new QVBoxLayout(listBox);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(0);
  int page = 1;
  int pageCount = 1;
  if (orders) {
    const auto slice = paginate(orders_.items, ordersPage_, kRecordPageSize);
    for (const auto &order : slice.items) list->addWidget(orderRow(order));
    // The pager gets the page that the slice reports, not the stored number.
    page = slice.page;
    pageCount = slice.pageCount;
  } else {
    const auto slice = paginate(ledger_.items, ledgerPage_, kRecordPageSize);
    auto *cardBody = new QWidget;
    auto *cardColumn = new QVBoxLayout(cardBody);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(0);
    bool first = true;
    for (const auto &line : slice.items) {
      // Dividers go between lines only, so three lines get two.
      if (!first) cardColumn->addWidget(new Divider);
      first = false;
      cardColumn->addWidget(ledgerRow(line));
    }
    AppCard::Options options;
    options.padding = QMargins(0, 4, 0, 4);
    list->addWidget(new AppCard(cardBody, options));
    page = slice.page;
    pageCount = slice.pageCount;
  }
  // Takes up the spare height, so a short list stays at the top of the scroll area.
  list->addStretch(1);
  layout->addWidget(makePlainScrollArea(listBox), 1);
  if (pageCount > 1) {
    // Copied so that the pager's callback stays tied to the list it was built for, whatever tab_
    // holds later.
    const Tab tab = tab_;
    layout->addWidget(new PagerBar(page, pageCount, [self, tab](int to) {
      if (self) self->setPage(tab, to);
    }));
  }
}

QWidget *buildCrystalRecordsSheet(QWidget *menu, int windowHeight) {
  auto *box = new GradientPanel(menu, QMargins(), 20);
  // Without a themed fill the panel would paint its default brand gradient behind the records.
  box->setThemedFlat([](const AppTheme &theme) { return theme.pageBackground; });
  box->setObjectName(QStringLiteral("benefits_exchange_orders_sheet"));
  // The fraction is cut off, not rounded: a window height of 1005 gives 623.
  box->setFixedHeight(int(windowHeight * 0.62));
  return box;
}

}  // namespace ovra

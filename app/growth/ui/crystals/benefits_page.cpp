/*
 * Draws the benefits page for the user's sign-in state: a loading view, the shell's signed-out
 * page, or a list with balance, active benefits, mall and crystal rules. onUser() swaps the whole
 * body when that state changes, while buildContent() refills the signed-in list from the watched
 * overview and from the filter, page number and running exchange in state_. Clicks change state_
 * or invalidate a provider and never edit widgets in place; the change then returns through
 * scheduleRebuild(). That detour lets the clicked widget outlive its own handler.
 */
#include "app/growth/ui/crystals/benefits_page.h"
#include "app/shell/pages/legal/legal_document_page.h"

#include "app/core/config/remote_config.h"
#include "app/core/container/provider_watcher.h"
#include "app/data/core_providers.h"
#include "app/growth/domain/crystals/crystal_providers.h"
#include "app/growth/ui/crystals/benefit_texts.h"
#include "app/growth/ui/crystals/benefits_page_state.h"
#include "app/growth/ui/crystals/benefits_views.h"
#include "app/growth/ui/crystals/crystal_records_sheet.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/notice/app_sheet.h"
#include "app/shell/ui/kit.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/signal_wait.h"

#include <algorithm>

namespace ovra {

namespace {

// The product is taken by value because the coroutine outlives the call that started it. A true
// result means the confirm button was used; cancelling, closing the dialog or losing the page
// gives false.
QCoro::Task<bool> askToConfirm(QPointer<QWidget> page, BenefitProduct product) {
  if (!page) co_return false;
  // Not deleted on close: the answer arrives through the dialog, so it goes only after the wait.
  QPointer<QDialog> dialog = new QDialog(page->window());
  dialog->setWindowTitle(QStringLiteral("兑换确认"));
  dialog->setModal(true);
  dialog->setMinimumWidth(320);
  auto *column = new QVBoxLayout(dialog);
  column->setContentsMargins(22, 20, 22, 16);
  column->setSpacing(14);
  const AppTheme &theme = appTheme();
  column->addWidget(makeThemedLabel(QStringLiteral("兑换确认"), theme.text.titleMedium.withWeight(700),
                                    [](const AppTheme &t) { return t.colors.onSurface; }));
  QStringList lines{product.name, QStringLiteral("消耗 %1 极速晶石").arg(product.cost)};
  const QString description = describeBenefitProduct(product);
  // A product of an unknown kind may have no description, and an empty one would leave a blank
  // last line.
  if (!description.isEmpty()) lines << description;
  QLabel *text =
      makeThemedLabel(lines.join(u'\n'), theme.text.bodyMedium, [](const AppTheme &t) { return t.colors.onSurface; });
  text->setWordWrap(true);
  column->addWidget(text);
  // "取消" before "立即兑换", whatever the platform's button-box order.
  auto *buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  QPushButton *cancel = makeThemedButton(QStringLiteral("取消"), ButtonVariant::text);
  QPushButton *confirm = makeThemedButton(QStringLiteral("立即兑换"), ButtonVariant::filled);
  confirm->setObjectName(QStringLiteral("benefits_confirm_exchange"));
  confirm->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(confirm);
  QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  column->addLayout(buttons);
  // open() returns at once, so the event loop keeps running and the answer comes with the signal
  // awaited below.
  dialog->open();
  const std::optional<int> closedWith = co_await nextSignal(dialog.data(), &QDialog::finished);
  // No result from the wait counts as a refusal, so an exchange never goes ahead without an
  // explicit yes.
  const int outcome = closedWith.value_or(QDialog::Rejected);
  // The dialog is a child of the page's window and may have gone with it during the wait.
  if (dialog) dialog->deleteLater();
  co_return outcome == QDialog::Accepted;
}

}  // namespace

int configuredMaxConcurrentTasks(ServiceContainer &container) {
  qint64 configured = 8;
  try {
    configured = container.read(remoteConfigProvider).getInt(QStringLiteral("task.scheduler.maxConcurrent"), 8);
  } catch (...) {
    // Without a configuration the built-in maximum applies.
  }
  // Held within 1..64 while still 64 bits wide, so a huge setting cannot wrap when narrowed to
  // int: 0 gives 1 and 100 gives 64.
  return int(std::clamp<qint64>(configured, 1, 64));
}

BenefitsPage::BenefitsPage(ServiceContainer &container, QWidget *parent) : QWidget(parent), container_(container) {
  setObjectName(QStringLiteral("benefits_page"));
  QPointer<BenefitsPage> self(this);
  // Created before the user watch at the end, since the first onUser() may draw the list, which
  // reads the filter and page from here. Both callbacks can be called after the page has gone,
  // hence the guarded pointer: the question is then answered with no, and the toast gets no
  // parent.
  state_ = new BenefitsPageState(
      container,
      [self](BenefitProduct product) { return askToConfirm(QPointer<QWidget>(self.data()), std::move(product)); },
      [self](const QString &message, AppNoticeKind tone) {
        showAppToast(message, self ? self.data() : nullptr, kDefaultToastDuration, std::nullopt, tone);
      },
      this);
  connect(state_, &BenefitsPageState::changed, this, [this] { scheduleRebuild(); });
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *bar = new AppBar(QStringLiteral("权益中心"));
  bar->setLeading(makeBackButton(this));
  auto *records = new QToolButton;
  records->setText(QStringLiteral("记录"));
  records->setAutoRaise(true);
  records->setObjectName(QStringLiteral("benefits_open_records"));
  connect(records, &QToolButton::clicked, this, [this] { openRecords(); });
  bar->addAction(records);
  records_ = records;
  bar_ = bar;
  layout->addWidget(bar);
  bodyHolder_ = new QWidget;
  auto *holder = new QVBoxLayout(bodyHolder_);
  holder->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bodyHolder_, 1);
  // Comes last because onUser() uses records_, bar_ and bodyHolder_, and the watch may report
  // during this very call.
  userWatch_ = featureHooks().watchCurrentUser(container, [this](const CurrentUserState &user) { onUser(user); });
  // If the watch has not reported yet, a default state gives the page a body in the meantime.
  if (!body_) onUser(CurrentUserState{});
}

BenefitsPage::~BenefitsPage() = default;

// Replaces the body when the presence changes and does nothing when it stays the same. Going from
// one signed-in user to another therefore keeps the list, the watcher and the chosen filter; new
// figures then arrive through the watched provider.
void BenefitsPage::onUser(const CurrentUserState &user) {
  if (body_ && user.presence == presence_) return;
  presence_ = user.presence;
  records_->setVisible(presence_ == UserPresence::signedIn);
  bar_->setVisible(presence_ != UserPresence::signedOut);
  // The watcher goes before the body it redraws. column_ and list_ are cleared as well, because
  // they point into the deleted body and their being null marks the states without a list.
  delete watcher_;
  watcher_ = nullptr;
  delete body_;
  column_ = nullptr;
  list_ = nullptr;
  if (presence_ == UserPresence::unknown) {
    body_ = new LoadingView(QStringLiteral("正在读取登录状态…"));
  } else if (presence_ == UserPresence::signedOut) {
    // The shell's signed-out frame carries its own bar; the body is the view under it.
    body_ = featureHooks().signedOutPage(container_, QStringLiteral("权益中心"));
  } else {
    column_ = new QWidget;
    auto *columnLayout = new QVBoxLayout(column_);
    columnLayout->setContentsMargins(16, 12, 16, 24);
    columnLayout->setSpacing(0);
    QPointer<BenefitsPage> self(this);
    list_ = new ListPlaceholder(column_, [self] {
      if (self) spawnGuarded(self->state_->reload());
    });
    body_ = list_;
    watcher_ = new ProviderWatcher(container_, this, [this] { scheduleRebuild(); });
  }
  bodyHolder_->layout()->addWidget(body_);
  rebuildNow();
}

// Gathers the changes of one event loop turn into a single redraw: if state_ and a provider both
// report, the second call finds the flag set and returns. Without a column there is nothing to
// redraw.
void BenefitsPage::scheduleRebuild() {
  if (rebuildPending_ || !column_) return;
  rebuildPending_ = true;
  QPointer<BenefitsPage> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    // Cleared before the redraw, so that a change reported while drawing can schedule another one.
    self->rebuildPending_ = false;
    self->rebuildNow();
  });
}

void BenefitsPage::rebuildNow() {
  // The user may have signed out between the scheduling and this call, which leaves no list to
  // fill.
  if (!column_ || !watcher_) return;
  buildContent();
}

void BenefitsPage::buildContent() {
  auto *layout = static_cast<QVBoxLayout *>(column_->layout());
  while (QLayoutItem *item = layout->takeAt(0)) {
    if (QWidget *old = item->widget()) {
      // deleteLater() removes the old widgets only once control is back in the event loop. Until
      // then they would still be visible among the new ones, so they are hidden first.
      old->hide();
      old->deleteLater();
    }
    delete item;
  }
  // The old title is about to go, and the early return below creates no new one. Null makes
  // scrollToMall() do nothing.
  mallAnchor_ = nullptr;
  QPointer<BenefitsPage> self(this);
  const AsyncValue<WelfareOverview> overview = watcher_->watch(welfareOverviewProvider);
  try {
    (void)watcher_->watch(remoteConfigProvider);  // a new configuration redraws the page
  } catch (...) {
  }
  const WelfareOverview *shown = overview.valueOrNull() ? overview.valueOrNull() : overview.previousOrNull();
  // An error matters only when there is no value at all: a failed reload keeps the last overview
  // on screen. Without one, the previous error stays up while a retry runs, instead of changing to
  // the loading view.
  const std::exception_ptr error = overview.hasError() ? overview.error() : shown ? nullptr : overview.previousError();
  if (!shown) {
    if (error) {
      layout->addWidget(new RetryErrorView(viewErrorFrom(error), [self] {
        if (self) self->container_.invalidate(welfareOverviewProvider);
      }));
    } else {
      layout->addWidget(new LoadingView(QStringLiteral("正在读取权益与晶石…")));
    }
    layout->addStretch(1);
    return;
  }
  const WelfareOverview &o = *shown;
  layout->addWidget(buildCrystalBalanceHeader(o.balance, o.todayEarned, [self] {
    if (self) self->scrollToMall();
  }));
  // One limit serves both the active benefits and the mall's cap below, so the two cannot disagree
  // within a redraw.
  const int maxTasks = configuredMaxConcurrentTasks(container_);
  const std::vector<ActiveBenefit> active = buildActiveBenefits(o.entitlement, o.summary, maxTasks);
  layout->addWidget(buildSectionTitle(QStringLiteral("我的有效权益"),
                                      active.empty() ? QString() : QStringLiteral("%1 项生效中").arg(active.size())));
  layout->addWidget(buildActiveBenefitGrid(active));

  const std::vector<BenefitProduct> filtered = filterProducts(o.products, state_->filterKind());
  // The count is that of the filtered products, not of the whole mall: 3 matches out of 17 show "共
  // 3 件". An empty mall shows neither a count nor the chips.
  mallAnchor_ = buildSectionTitle(QStringLiteral("兑换商城"),
                                  o.products.empty() ? QString() : QStringLiteral("共 %1 件").arg(filtered.size()));
  mallAnchor_->setObjectName(QStringLiteral("benefits_mall_header"));
  layout->addWidget(mallAnchor_);
  if (!o.products.empty()) {
    auto *filters = new QWidget;
    auto *row = new QHBoxLayout(filters);
    row->setContentsMargins(0, 0, 0, 10);
    row->setSpacing(6);
    for (const BenefitKind &kind : benefitFilterKinds()) {
      // Copied for the callback, which runs long after this loop has ended.
      const std::optional<QString> scene = kind.scene;
      auto *chip = new SelectChip(
          kind.label, state_->filterKind() == scene,
          [self, scene] {
            if (self) self->state_->selectFilter(scene);
          },
          QStringLiteral("筛选") + kind.label);
      chip->setObjectName(QStringLiteral("benefits_filter_") + scene.value_or(QStringLiteral("ALL")));
      row->addWidget(chip, 1);
    }
    layout->addWidget(filters);
  }
  // The page number in state_ may lie past the end once the list has shrunk, and paginate() holds
  // it in range. 17 products at 8 a page make 3 pages, so page 5 is drawn as page 3 with the one
  // product left. The pager below is given this held number, not the one in state_.
  const PageSlice<BenefitProduct> slice = paginate(filtered, state_->pageNumber(), kMallPageSize);
  if (o.products.empty()) {
    layout->addWidget(buildEmptyNote(QStringLiteral("暂无可兑换商品，新商品上架后会出现在这里。"),
                                     QStringLiteral("benefits_products_empty")));
  } else if (filtered.empty()) {
    layout->addWidget(buildEmptyNote(QStringLiteral("这个分类暂时没有可兑换商品。"),
                                     QStringLiteral("benefits_products_filtered_empty")));
  } else {
    // Once the user's concurrent tasks reach the limit, for example 8 of 8, each product of that
    // kind carries the text for a reached limit. Products of other kinds are untouched.
    const bool capped = o.summary.concurrent >= maxTasks;
    for (const BenefitProduct &product : slice.items) {
      std::optional<int> owned;
      // Only acceleration cards have an owned count to show; for other products it stays unset.
      if (product.scene == u"ACCELERATE") owned = o.entitlement.accelerationCards;
      std::optional<QString> override;
      if (product.scene == u"CONCURRENT" && capped) override = QStringLiteral("已达上限");
      const bool busy = state_->exchangingCode() == product.code;
      // The callback captures a copy of the product, because the overview may be replaced before
      // the click.
      layout->addWidget(buildBenefitProductCard(product, o.balance, busy, owned, override, [self, product] {
        if (self) spawnGuarded(self->state_->exchangeProduct(product));
      }));
      layout->addSpacing(8);
    }
  }
  if (slice.pageCount > 1)
    layout->addWidget(new PagerBar(slice.page, slice.pageCount, [self](int page) {
      if (self) self->state_->goToPage(page);
    }));
  layout->addSpacing(8);
  layout->addWidget(buildCrystalRulesCard(o.rewards, o.signInLadder, o.signInChest));
  layout->addStretch(1);
}

void BenefitsPage::scrollToMall() {
  // list_ is null unless the user is signed in, and mallAnchor_ is null until an overview has been
  // drawn.
  if (!list_ || !mallAnchor_) return;
  QScrollBar *bar = list_->verticalScrollBar();
  auto *animation = new QPropertyAnimation(bar, "value", bar);
  animation->setDuration(260);
  animation->setEasingCurve(easeOutCubicCurve());
  // The title's y is its offset within the column. Near the end of a short page the bar cannot go
  // that far: with a maximum of 400 and a title at 520 the scroll ends at 400. No start value is
  // set, so the animation begins at the current position.
  animation->setEndValue(std::min(bar->maximum(), mallAnchor_->y()));
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void BenefitsPage::openRecords() {
  // The button is hidden in the other states; this check keeps the rule for any other way of
  // calling it.
  if (presence_ != UserPresence::signedIn) return;
  auto *menu = new CrystalRecordsMenu(container_.read(speedStoneApiProvider));
  new AppSheetOverlay(window(), buildCrystalRecordsSheet(menu, window()->height()));
}

}  // namespace ovra

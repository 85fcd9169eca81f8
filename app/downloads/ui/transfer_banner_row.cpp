/*
 * Moves one banner widget between the first rows of several list views and reports when its height
 * may have changed. attach() prepares a holder in a list's leading row, showIn() moves the banner
 * into one, and park() takes it out before a model reset destroys the holder. A banner hidden on
 * purpose has to stay distinguishable from one hidden by these moves.
 */
#include "app/downloads/ui/transfer_banner_row.h"

#include "app/downloads/ui/transfer_task_model.h"

#include <QEvent>
#include <QListView>
#include <QVBoxLayout>

namespace ovra {

namespace {

// The slot lines up with the task cards under it.
constexpr int kBannerMarginH = 16;
constexpr int kBannerMarginV = 5;

}  // namespace

TransferBannerRow::TransferBannerRow(QWidget *banner, QWidget *parking, QObject *parent)
    : QObject(parent), banner_(banner), parking_(parking) {
  banner_->setObjectName(QStringLiteral("transfer-top-banner"));
  banner_->installEventFilter(this);
  park();
}

// isHidden() is also true for a parked banner; the explicit flag, which park() clears, tells a
// deliberate hide apart.
bool TransferBannerRow::hiddenByItself() const {
  return banner_ && banner_->isHidden() && banner_->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

// Takes the larger of hint and minimum: 60 and 80 give 80 + 2 * 5 = 90. A size of 0 or less takes
// no room, margins included.
int TransferBannerRow::rowHeight() const {
  if (!banner_ || hiddenByItself()) return 0;
  const int wanted = std::max(banner_->sizeHint().height(), banner_->minimumHeight());
  return wanted > 0 ? wanted + 2 * kBannerMarginV : 0;
}

void TransferBannerRow::park() {
  if (!banner_ || banner_->parentWidget() == parking_) return;
  // Read before setParent(), which itself makes the widget invisible.
  const bool hidden = hiddenByItself();
  banner_->setParent(parking_);
  // Waiting out of sight; its own choice to hide stays as it was.
  banner_->setVisible(false);
  if (!hidden) banner_->setAttribute(Qt::WA_WState_ExplicitShowHide, false);
}

void TransferBannerRow::makeHolder(Place &place) {
  if (!place.view || !place.list || !place.list->hasLeadingRow()) return;
  auto *holder = new QWidget;
  holder->setObjectName(QStringLiteral("transfer_banner_holder"));
  auto *column = new QVBoxLayout(holder);
  column->setContentsMargins(kBannerMarginH, kBannerMarginV, kBannerMarginH, kBannerMarginV);
  holder->installEventFilter(this);
  place.holder = holder;
  place.view->setIndexWidget(place.list->index(0), holder);
}

void TransferBannerRow::attach(QListView *view, TransferCategoryList *list) {
  // Comes first, since makeHolder() does nothing without a leading row.
  list->setLeadingRow(true);
  places_.push_back(Place{view, list, nullptr});
  // The index is kept because a reference would dangle when places_ grows.
  const std::size_t at = places_.size() - 1;
  // A reset of the list drops its row widgets: the slot steps out first and comes back after.
  connect(list, &QAbstractItemModel::modelAboutToBeReset, this, [this, at] {
    if (banner_ && places_[at].holder && banner_->parentWidget() == places_[at].holder) park();
  });
  // The view must already have this model: its own reset handler then runs first and clears the
  // row before the new holder goes in.
  connect(list, &QAbstractItemModel::modelReset, this, [this, at] {
    makeHolder(places_[at]);
    if (int(at) == current_) showIn(current_);
  });
  makeHolder(places_[at]);
  if (int(at) == current_) showIn(current_);
}

void TransferBannerRow::showIn(int position) {
  // Remembered even if the holder does not exist yet, so attach() or a reset can finish the move.
  current_ = position;
  if (!banner_ || position < 0 || position >= int(places_.size())) return;
  Place &place = places_[std::size_t(position)];
  if (!place.holder) return;
  if (banner_->parentWidget() == place.holder) return;
  const bool hidden = hiddenByItself();
  place.holder->layout()->addWidget(banner_);
  if (!hidden) banner_->show();
  emit heightChanged();
}

bool TransferBannerRow::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
    case QEvent::LayoutRequest:  // the slot's wanted size changed (its holder hears of it)
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
      if (watched == banner_ || (banner_ && watched == banner_->parentWidget())) emit heightChanged();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace ovra

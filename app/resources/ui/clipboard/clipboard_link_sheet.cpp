/*
 * Lets the user choose among several links, with the choice kept apart from the widgets. Each
 * click changes ClipboardLinkSheetState first, and refresh() then copies that state to the count,
 * the check buttons and the add button, so the widgets never decide what is selected. The result
 * leaves through onDone_, which is also responsible for closing the sheet.
 */
#include "app/resources/ui/clipboard/clipboard_link_sheet.h"

#include "app/resources/ui/resource_view_kit.h"
#include "app/shell/ui/theme.h"

#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

namespace ovra {

using resview::TextRole;

// chosen_ is sized from links_, not from the moved-from parameter; this relies on links_ being
// declared first. The two keep the same length from then on.
ClipboardLinkSheetState::ClipboardLinkSheetState(QStringList links)
    : links_(std::move(links)), chosen_(links_.size(), true) {}

int ClipboardLinkSheetState::chosenCount() const { return int(std::count(chosen_.begin(), chosen_.end(), true)); }

// An empty list counts as not fully selected, so the header check stays off.
bool ClipboardLinkSheetState::allSelected() const { return !links_.isEmpty() && chosenCount() == links_.size(); }

// An index outside the list is ignored.
void ClipboardLinkSheetState::toggle(int index) {
  if (index >= 0 && index < chosen_.size()) chosen_[index] = !chosen_[index];
}

// A partial choice becomes a full one: with 2 of 3 chosen allSelected() is false and all three are
// set; the next call finds 3 of 3 and clears them.
void ClipboardLinkSheetState::toggleAll() { chosen_.fill(!allSelected()); }

QStringList ClipboardLinkSheetState::chosenLinks() const {
  QStringList out;
  for (int i = 0; i < links_.size(); ++i) {
    if (chosen_[i]) out << links_[i];
  }
  return out;
}

QString ClipboardLinkSheetState::countText() const {
  return QStringLiteral("已选 %1 个／共 %2 个").arg(chosenCount()).arg(links_.size());
}

namespace {

// The fixed size is set before the style because the radius is taken from the width: 26 / 2 = 13
// makes the box a circle. Each arg() fills the lowest markers still open, so the arguments must
// stay in the order %1 to %5.
QPushButton *checkButton(const QString &objectName) {
  auto *button = new QPushButton;
  button->setObjectName(objectName);
  button->setCheckable(true);
  button->setFixedSize(26, 26);
  button->setCursor(Qt::PointingHandCursor);
  const KitColors &kit = appTheme().kit;
  button->setStyleSheet(
      QStringLiteral("QPushButton { border: %5px solid %1; border-radius: %3px; background: transparent; }"
                     "QPushButton:checked { border: %5px solid %2; background: %2; color: %4; font-weight: bold; }")
          .arg(cssColor(kit.checkRing), cssColor(kit.checkFill))
          .arg(button->width() / 2)
          .arg(cssColor(kit.onBrand))
          .arg(ThemeMetrics::checkRingWidth));
  return button;
}

}  // namespace

ClipboardLinkSheet::ClipboardLinkSheet(QStringList links, std::function<void(std::optional<QStringList>)> onDone,
                                       QWidget *parent)
    : resview::SheetSurface(0.70, false, parent), state_(std::move(links)), onDone_(std::move(onDone)) {
  setObjectName(QStringLiteral("clipboard_link_sheet"));
  auto *layout = resview::column(this, 12, QMargins(20, 16, 20, 20));

  auto *header = new QWidget;
  auto *headerRow = resview::row(header, 8);
  headerRow->addWidget(resview::text(QStringLiteral("添加任务"), TextRole::title), 1);
  headerRow->addWidget(new AppBarIconButton(AppIconRef::line("x"), QStringLiteral("关闭"), [this] {
    if (onDone_) onDone_(std::nullopt);
  }));
  layout->addWidget(header);

  auto *countBar = new QWidget;
  auto *countRow = resview::row(countBar, 8);
  count_ = resview::text(QString(), TextRole::small, QStringLiteral("clipboard_sheet_count"), false);
  countRow->addWidget(count_, 1);
  selectAll_ = makeThemedButton(QString(), ButtonVariant::text);
  selectAll_->setObjectName(QStringLiteral("clipboard_sheet_select_all"));
  connect(selectAll_, &QPushButton::clicked, this, [this] {
    state_.toggleAll();
    refresh();
  });
  countRow->addWidget(selectAll_);
  toggle_ = checkButton(QStringLiteral("clipboard_sheet_toggle"));
  // A checkable button has already flipped itself when clicked arrives; refresh() overwrites that
  // with the state. With an empty list the check is thereby taken off again.
  connect(toggle_, &QPushButton::clicked, this, [this] {
    state_.toggleAll();
    refresh();
  });
  countRow->addWidget(toggle_);
  layout->addWidget(countBar);

  auto *list = new QWidget;
  auto *listColumn = resview::column(list, 8);
  for (int i = 0; i < state_.links().size(); ++i) {
    auto *rowWidget = new QWidget;
    auto *linkRow = resview::row(rowWidget, 10, QMargins(12, 10, 12, 10));
    QLabel *linkText = resview::text(state_.links()[i], TextRole::small);
    // Room for three lines of text and 2 pixels more: a line spacing of 16 gives 50. A long link
    // is cut off there and does not stretch its row.
    linkText->setMaximumHeight(linkText->fontMetrics().lineSpacing() * 3 + 2);
    linkRow->addWidget(linkText, 1);
    QPushButton *check = checkButton(QStringLiteral("clipboard_link_check_%1").arg(i));
    connect(check, &QPushButton::clicked, this, [this, i] {
      state_.toggle(i);
      refresh();
    });
    linkRow->addWidget(check);
    // The position in rowChecks_ equals the link's index, which refresh() relies on.
    rowChecks_ << check;
    QWidget *boxed = resview::borderedBox(rowWidget, QStringLiteral("clipboard_link_row_%1").arg(i));
    listColumn->addWidget(boxed);
  }
  listColumn->addStretch(1);
  layout->addWidget(makePlainScrollArea(list), 1);

  add_ = new PillButton(
      QStringLiteral("立即添加"),
      [this] {
        // The add button is disabled while nothing is chosen, so a click delivers at least one
        // link.
        if (onDone_) onDone_(state_.chosenLinks());
      },
      resview::pill(V3PillStyle::solid, std::nullopt, false, true, 48));
  add_->setObjectName(QStringLiteral("clipboard_sheet_add"));
  layout->addWidget(add_);
  refresh();
}

// Has to follow every change of state_. setChecked() emits no clicked signal, so writing the marks
// does not run the handlers above again.
void ClipboardLinkSheet::refresh() {
  count_->setText(state_.countText());
  selectAll_->setText(state_.allSelected() ? QStringLiteral("取消全选") : QStringLiteral("全选"));
  selectAll_->setEnabled(!state_.links().isEmpty());
  const auto mark = [](QPushButton *check, bool on) {
    check->setChecked(on);
    check->setText(on ? QStringLiteral("✓") : QString());
  };
  mark(toggle_, state_.allSelected());
  for (int i = 0; i < rowChecks_.size(); ++i) mark(rowChecks_[i], state_.isChosen(i));
  add_->setEnabled(state_.chosenCount() > 0);
}

}  // namespace ovra

/*
 * Supplies the pieces an account page is assembled from: a bar with a back control, a button with
 * a busy state and a pair of notices. BusyButton works out its visible text from the stored label
 * and the busy flag, so the two can change in either order. FormNotice stores no text itself: its
 * labels hold it, and their hidden flag tells whether there is one.
 */
#include "app/account/ui/views/account_page_parts.h"

#include "app/shell/ui/kit.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ovra {

AppBar *makeAccountPageBar(const QString &title, std::function<void()> onBack, QWidget *parent) {
  auto *bar = new AppBar(title, parent);
  auto *back = new AppBarIconButton(AppIconRef::line("chevron-left"), QStringLiteral("返回"), std::move(onBack), bar);
  back->setObjectName(QStringLiteral("account_back_button"));
  bar->setLeading(back);
  return bar;
}

BusyButton::BusyButton(const QString &label, QWidget *parent) : QPushButton(parent), label_(label) {
  // The themed look is borrowed from a temporary button: its style sheet, font and cursor are
  // copied before it is deleted.
  QPushButton *styled = makeThemedButton(label, ButtonVariant::filled);
  setStyleSheet(styled->styleSheet());
  setFont(styled->font());
  setCursor(styled->cursor());
  delete styled;
  setText(label_);
  setMinimumHeight(50);
  spinner_ = new CircularSpinner(20, 2.5, this);
  spinner_->hide();
}

void BusyButton::setLabel(const QString &label) {
  label_ = label;
  // While busy the new label is only stored; setBusy(false) puts it on the button.
  if (!busy_) setText(label_);
}

void BusyButton::setBusy(bool busy) {
  busy_ = busy;
  setEnabled(!busy);
  setText(busy ? QString() : label_);
  spinner_->setVisible(busy);
}

void BusyButton::resizeEvent(QResizeEvent *event) {
  QPushButton::resizeEvent(event);
  // The spinner is in no layout, so each resize centres it by hand: a 20 px spinner in a 200 by 50
  // button lands at (90, 15).
  spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

FormNotice::FormNotice(const QString &idPrefix, QWidget *parent) : QWidget(parent) {
  const TextStyle &style = appTheme().text.bodyMedium;
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(4, 0, 4, 0);
  column->setSpacing(4);
  info_ = makeThemedLabel(
      QString(), style, [](const AppTheme &t) { return t.colors.primary; }, this);
  info_->setObjectName(idPrefix + QStringLiteral("_info_text"));
  info_->setWordWrap(true);
  info_->hide();
  error_ = makeThemedLabel(
      QString(), style, [](const AppTheme &t) { return t.colors.error; }, this);
  error_->setObjectName(idPrefix + QStringLiteral("_error_text"));
  error_->setWordWrap(true);
  error_->hide();
  column->addWidget(info_);
  column->addWidget(error_);
}

namespace {
void showOptional(QLabel *label, const std::optional<QString> &text) {
  label->setText(text.value_or(QString()));
  label->setVisible(text.has_value());
}
std::optional<QString> shownText(const QLabel *label) {
  // The hidden flag decides, not the text, so an empty text that was set comes back as empty
  // rather than as none.
  return label->isHidden() ? std::nullopt : std::optional<QString>(label->text());
}
}  // namespace

void FormNotice::setInfo(const std::optional<QString> &text) { showOptional(info_, text); }
void FormNotice::setError(const std::optional<QString> &text) { showOptional(error_, text); }
std::optional<QString> FormNotice::info() const { return shownText(info_); }
std::optional<QString> FormNotice::error() const { return shownText(error_); }

}  // namespace ovra

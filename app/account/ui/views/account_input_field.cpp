/*
 * Builds the framed inputs of the account forms and keeps their text colours in step with the
 * theme around them. A FieldBox paints its own frame and, on show and on paint, pushes the theme's
 * colours into the line edits below it. An AccountInputField puts an icon and an input into such a
 * box, with a message label beneath. Its validate() feeds the input's text to the check and hands
 * the result to showMessage(); message() reads it back from the label, which holds the only copy.
 */
#include "app/account/ui/views/account_input_field.h"

#include "app/shell/ui/kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace ovra {

FieldBox::FieldBox(QWidget *parent) : QFrame(parent) { setMinimumHeight(50); }

void FieldBox::paintEvent(QPaintEvent *) {
  const AppTheme &theme = themeOf(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(theme.colors.outlineVariant, 1));
  painter.setBrush(theme.colors.surfaceContainerLowest);
  // A 1 px pen is centred on its path, so the half-pixel inset keeps the whole stroke inside the
  // widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ThemeMetrics::fieldRadius,
                          ThemeMetrics::fieldRadius);
  followTheme();
}

void FieldBox::showEvent(QShowEvent *event) {
  QFrame::showEvent(event);
  followTheme();
}

void FieldBox::followTheme() {
  // The input's text follows the box's theme (it may have been built before the page was placed).
  const AppTheme &theme = themeOf(this);
  for (QLineEdit *input : findChildren<QLineEdit *>()) {
    QPalette palette = input->palette();
    // Setting a palette asks for a repaint and this runs from paintEvent(), so an input that
    // already has the colour is left alone; otherwise painting could keep triggering itself.
    if (palette.color(QPalette::Text) == theme.colors.onSurface) continue;
    palette.setColor(QPalette::Text, theme.colors.onSurface);
    palette.setColor(QPalette::PlaceholderText, theme.colors.onSurfaceVariant);
    input->setPalette(palette);
  }
}

namespace {
void styleBareInput(QLineEdit *input) {
  input->setFrame(false);
  input->setMinimumHeight(36);
  input->setFont(appTheme().text.bodyMedium.withSize(15).font());
  // A password shows one "•" per character.
  input->setStyleSheet(
      QStringLiteral("QLineEdit { background: transparent; border: none; lineedit-password-character: 8226; }"));
  // The box already draws the frame, so the native macOS focus ring is turned off.
  input->setAttribute(Qt::WA_MacShowFocusRect, false);
}
}  // namespace

FieldBox *boxedInput(QLineEdit *input, QWidget *parent) {
  auto *box = new FieldBox(parent);
  auto *row = new QHBoxLayout(box);
  row->setContentsMargins(ThemeMetrics::fieldPaddingH, 6, ThemeMetrics::fieldPaddingH, 6);
  input->setParent(box);
  styleBareInput(input);
  row->addWidget(input);
  return box;
}

AccountInputField::AccountInputField(const QString &id, const QString &label, std::string_view icon, QWidget *parent)
    : QWidget(parent) {
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);

  auto *box = new FieldBox(this);
  box->setObjectName(id + QStringLiteral("_box"));
  auto *row = new QHBoxLayout(box);
  row->setContentsMargins(ThemeMetrics::fieldPaddingH, 6, ThemeMetrics::fieldPaddingH, 6);
  row->setSpacing(10);
  row->addWidget(new AppIcon(AppIconRef::line(icon), 20, std::nullopt, box));

  input_ = new QLineEdit(box);
  input_->setObjectName(id);
  input_->setPlaceholderText(label);
  styleBareInput(input_);
  row->addWidget(input_, 1);
  column->addWidget(box);

  message_ = makeThemedLabel(
      QString(), appTheme().text.bodySmall, [](const AppTheme &t) { return t.colors.error; }, this);
  message_->setObjectName(id + QStringLiteral("_message"));
  message_->setContentsMargins(ThemeMetrics::fieldPaddingH, 0, 0, 0);
  message_->hide();
  column->addWidget(message_);
}

void AccountInputField::setSecret(bool secret) {
  input_->setEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
}

bool AccountInputField::validate() {
  // Without a check any text passes, and a message left from before is hidden.
  const std::optional<QString> found = check_ ? check_(input_->text()) : std::nullopt;
  showMessage(found);
  return !found;
}

void AccountInputField::showMessage(const std::optional<QString> &message) {
  message_->setText(message.value_or(QString()));
  message_->setVisible(message.has_value());
}

std::optional<QString> AccountInputField::message() const {
  // isHidden() reads the label's own flag. isVisible() would also be false while the page is not
  // on screen, and would lose a message set before then.
  if (message_->isHidden()) return std::nullopt;
  return message_->text();
}

}  // namespace ovra

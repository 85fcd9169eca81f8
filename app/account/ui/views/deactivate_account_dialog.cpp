/*
 * Asks for the login password and an acknowledgement before an account is closed, and hands the
 * password back to the caller without closing the account itself. The input signals write into
 * state_ and then call rebuild(), which brings the controls into line with it; that order is what
 * keeps the confirm button correct. confirm() stores the answer before accept(), because the
 * finished handler set up in open() reads it. open() is the way in: it shows the dialog, waits
 * until it is destroyed and returns the password, or nothing if the dialog was not confirmed.
 */
#include "app/account/ui/views/deactivate_account_dialog.h"

#include "app/account/domain/auth/user.h"
#include "app/account/ui/views/account_input_field.h"
#include "app/account/ui/views/account_texts.h"
#include "app/account/ui/views/clamped_label.h"
#include "app/shell/ui/kit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include "app/core/signal_wait.h"

namespace ovra {

namespace deactivate_dialog_detail {

// Serves both as the upper limit and as the width that fitToWindow() sets.
constexpr int kMaxWidth = 420;

// The 34-pixel brand circle with the account's letter.
class LetterCircle : public QWidget {
 public:
  // The fixed size matches the 34 by 34 circle in paintEvent(); both have to change together.
  LetterCircle(const QString &letter, QWidget *parent) : QWidget(parent), letter_(letter) { setFixedSize(34, 34); }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QRectF circle(0, 0, 34, 34);
    painter.setPen(Qt::NoPen);
    painter.setBrush(brandGradient(circle));
    painter.drawEllipse(circle);
    QFont font(QString::fromLatin1(kAppFontFamily));
    font.setPixelSize(15);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(appTheme().kit.onBrand);
    painter.drawText(circle, Qt::AlignCenter, letter_);
  }

 private:
  QString letter_;
};

// A label that toggles a check box when clicked, as the box itself does.
class ToggleLabel : public QLabel {
 public:
  ToggleLabel(const QString &html, QCheckBox *box, QWidget *parent) : QLabel(parent), box_(box) {
    // Our own fixed wording with one bold run: no outside text goes into this markup.
    setTextFormat(Qt::RichText);
    setText(html);
    setWordWrap(true);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent *event) override {
    // toggle() emits toggled just as a click on the box does, so the dialog's handler runs either
    // way. The guarded pointer covers a box destroyed before the label.
    if (event->button() == Qt::LeftButton && box_) box_->toggle();
    QLabel::mouseReleaseEvent(event);
  }

 private:
  QPointer<QCheckBox> box_;
};

QWidget *irrevocablePill(const AppTheme &theme, QWidget *parent) {
  auto *pill = new QFrame(parent);
  pill->setObjectName(QStringLiteral("deactivate_irrevocable"));
  auto *row = new QHBoxLayout(pill);
  row->setContentsMargins(8, 3, 10, 3);
  row->setSpacing(5);
  auto *dot = new QFrame(pill);
  dot->setFixedSize(6, 6);
  dot->setStyleSheet(
      QStringLiteral("background:%1;border-radius:%2px;").arg(theme.colors.error.name()).arg(ThemeMetrics::dotRadius));
  row->addWidget(dot);
  row->addWidget(
      makePlainLabel(QStringLiteral("不可撤销"), theme.text.labelSmall.withWeight(600), theme.colors.error, pill));
  // The rule names the object, so the dot and the label inside do not inherit the fill. HexArgb
  // keeps the 10% opacity in the colour text; the default format would drop it and give a solid
  // error colour.
  pill->setStyleSheet(QStringLiteral("QFrame#deactivate_irrevocable{background:%1;border-radius:%2px;}")
                          .arg(withOpacity(theme.colors.error, 0.10).name(QColor::HexArgb))
                          .arg(ThemeMetrics::smallPillRadius));
  return pill;
}

// Shows which account is affected, from texts prepared in advance. The labels are only read while
// building, so the card does not follow later changes to the account.
QWidget *accountCard(const DeactivationLabels &labels, const AppTheme &theme, QWidget *parent) {
  auto *card = new QFrame(parent);
  card->setObjectName(QStringLiteral("deactivate_account_card"));
  card->setStyleSheet(QStringLiteral("QFrame#deactivate_account_card{background:%1;border-radius:%2px;}")
                          .arg(theme.colors.surfaceContainerLow.name())
                          .arg(ThemeMetrics::tileRadius));
  auto *row = new QHBoxLayout(card);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(10);
  row->addWidget(new LetterCircle(labels.avatarLetter, card), 0, Qt::AlignVCenter);
  auto *column = new QVBoxLayout;
  column->setSpacing(2);
  column->addWidget(
      makePlainLabel(QStringLiteral("当前账号"), theme.text.labelSmall, theme.colors.onSurfaceVariant, card));
  // The account text can be of any length, so it is held to two lines and gives way to the letter
  // circle and the tag.
  auto *label = new ClampedLabel(
      labels.accountLabel, 2, theme.text.bodyMedium.withWeight(600),
      [](const AppTheme &t) { return t.colors.onSurface; }, card);
  label->setObjectName(QStringLiteral("deactivate_account_label"));
  column->addWidget(label);
  row->addLayout(column, 1);
  auto *tag =
      makePlainLabel(QStringLiteral("已登录"), theme.text.labelSmall.withWeight(600), theme.colors.primary, card);
  tag->setObjectName(QStringLiteral("deactivate_signed_in_tag"));
  row->addWidget(tag, 0, Qt::AlignVCenter);
  return card;
}

// One consequence: an icon on a tinted 26-pixel square, a title and its explanation.
QWidget *effectTile(const char *icon, const QString &title, const QString &explanation, const AppTheme &theme,
                    QWidget *parent) {
  auto *tile = new QFrame(parent);
  tile->setObjectName(QStringLiteral("DeactivationEffectTile"));
  tile->setMinimumHeight(78);
  // The first arg() call fills %1 and %2 together; each later one fills the lowest number left. So
  // the radius goes to %3 and the line width to %4, although %4 stands earlier in the text.
  tile->setStyleSheet(
      QStringLiteral("QFrame#DeactivationEffectTile{background:%1;border:%4px solid %2;border-radius:%3px;}")
          .arg(theme.colors.surfaceContainerLowest.name(), theme.colors.outlineVariant.name())
          .arg(ThemeMetrics::pillRadius)
          .arg(ThemeMetrics::hairline));
  auto *column = new QVBoxLayout(tile);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(4);
  auto *square = new QFrame(tile);
  square->setFixedSize(26, 26);
  square->setStyleSheet(QStringLiteral("background:%1;border:none;border-radius:%2px;")
                            .arg(withOpacity(theme.colors.error, 0.10).name(QColor::HexArgb))
                            .arg(ThemeMetrics::iconSquareRadius));
  auto *squareRow = new QHBoxLayout(square);
  squareRow->setContentsMargins(0, 0, 0, 0);
  auto *glyph = new AppIcon(AppIconRef::line(icon), 15, theme.colors.error, square);
  // The icon name is part of the object name, so a tile can be told apart by its icon.
  glyph->setObjectName(QStringLiteral("deactivate_effect_icon_") + QString::fromLatin1(icon));
  squareRow->addWidget(glyph, 0, Qt::AlignCenter);
  column->addWidget(square);
  auto *name = makePlainLabel(title, theme.text.bodyMedium.withWeight(600), theme.colors.onSurface, tile);
  name->setObjectName(QStringLiteral("deactivate_effect_title"));
  column->addWidget(name);
  auto *detail = makePlainLabel(explanation, theme.text.bodySmall, theme.colors.onSurfaceVariant, tile);
  detail->setWordWrap(true);
  column->addWidget(detail);
  return tile;
}

// Builds the style of both bottom buttons. The five colours are filled in one arg() call, then
// line width and radius take %6 and %7. The disabled look is derived from the same colours at
// lower opacity, so callers pass no extra ones.
QString buttonStyle(const QColor &background, const QColor &text, const QColor &border) {
  return QStringLiteral(
             "QPushButton{background:%1;color:%2;border:%6px solid %3;border-radius:%7px;font-weight:600;}"
             "QPushButton:disabled{background:%4;color:%5;border-color:%4;}")
      .arg(background.name(), text.name(), border.name(), withOpacity(background, 0.38).name(QColor::HexArgb),
           withOpacity(text, 0.7).name(QColor::HexArgb))
      .arg(ThemeMetrics::hairline)
      .arg(ThemeMetrics::outlinedButtonRadius);
}

}  // namespace deactivate_dialog_detail

// Takes the needed texts from the user once, so the dialog holds no pointer to a user that might
// change or go away while it is open. The order in the braces has to match the fields of the
// struct.
DeactivationLabels DeactivationLabels::of(const User *user) {
  return DeactivationLabels{ovra::accountLabel(user), ovra::avatarLetter(user), ovra::releasedIdentifierLabel(user)};
}

DeactivateAccountDialog::DeactivateAccountDialog(DeactivationLabels labels, QWidget *parent)
    : QDialog(parent), labels_(std::move(labels)) {
  namespace d = deactivate_dialog_detail;
  setObjectName(QStringLiteral("deactivate_account_dialog"));
  setWindowTitle(QStringLiteral("注销账号"));
  setMaximumWidth(d::kMaxWidth);
  const AppTheme &theme = themeOf(parent);
  // Has to come before buildContent(), which asks for the theme of this dialog and not that of the
  // parent.
  setThemeBrightness(this, theme.brightness);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, theme.colors.surface);
  setPalette(palette);

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // Only the content scrolls. The buttons are added below the scroll area and stay visible when
  // the dialog is short.
  auto *scroll = makePlainScrollArea(buildContent(), this);
  outer->addWidget(scroll, 1);

  auto *buttons = new QHBoxLayout;
  buttons->setContentsMargins(20, 10, 20, 18);
  buttons->setSpacing(10);
  auto *cancel = new QPushButton(QStringLiteral("取消"), this);
  cancel->setObjectName(QStringLiteral("deactivate_cancel_button"));
  cancel->setFixedHeight(46);
  cancel->setStyleSheet(d::buttonStyle(theme.colors.surface, theme.colors.onSurface, theme.colors.outlineVariant));
  // Auto-default is off for this button and the confirm button, so Enter in the password field
  // cannot press Cancel. That key is handled by submitFromKeyboard().
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  confirm_ = new QPushButton(QStringLiteral("确认注销"), this);
  confirm_->setObjectName(QStringLiteral("deactivate_confirm_button"));
  confirm_->setFixedHeight(46);
  confirm_->setAutoDefault(false);
  confirm_->setStyleSheet(d::buttonStyle(theme.colors.error, theme.colors.onError, theme.colors.error));
  connect(confirm_, &QPushButton::clicked, this, &DeactivateAccountDialog::confirm);
  // The stretch factors split the width 2 to 3 in favour of the confirm button.
  buttons->addWidget(cancel, 2);
  buttons->addWidget(confirm_, 3);
  outer->addLayout(buttons);
  // Runs last, when all controls exist, to set the button, the echo mode and the eye icon from the
  // initial state.
  rebuild();
}

// Builds the scrollable part and connects its inputs to state_. The widget is created without a
// parent and goes straight to the scroll area in the constructor.
QWidget *DeactivateAccountDialog::buildContent() {
  namespace d = deactivate_dialog_detail;
  const AppTheme &theme = themeOf(this);
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 8);
  column->setSpacing(10);

  auto *titleRow = new QHBoxLayout;
  titleRow->addWidget(makePlainLabel(QStringLiteral("注销账号"), theme.text.titleMedium.withSize(18).withWeight(700),
                                     theme.colors.onSurface, content));
  titleRow->addStretch(1);
  titleRow->addWidget(d::irrevocablePill(theme, content));
  column->addLayout(titleRow);
  column->addWidget(d::accountCard(labels_, theme, content));

  column->addSpacing(4);
  const TextStyle captionStyle = appTheme().text.labelLarge.withWeight(600);
  const auto captionColour = [](const AppTheme &t) { return t.colors.onSurfaceVariant; };
  column->addWidget(makeThemedLabel(QStringLiteral("注销影响"), captionStyle, captionColour, content));
  auto *tiles = new QGridLayout;
  tiles->setSpacing(8);
  // The icon depends on this exact wording; any other label text gets the user icon. A change to
  // the wording has to be made here as well.
  const bool email = labels_.releasedIdentifierLabel == QStringLiteral("邮箱释放");
  tiles->addWidget(
      d::effectTile("gem", QStringLiteral("会员权益失效"), QStringLiteral("会员与扩容立即失效"), theme, content), 0, 0);
  tiles->addWidget(d::effectTile(email ? "mail" : "user", labels_.releasedIdentifierLabel,
                                 QStringLiteral("可用于重新注册"), theme, content),
                   0, 1);
  tiles->addWidget(
      d::effectTile("folder", QStringLiteral("本机文件保留"), QStringLiteral("下载任务不会被删除"), theme, content), 1,
      0);
  tiles->setColumnStretch(0, 1);
  tiles->setColumnStretch(1, 1);
  column->addLayout(tiles);

  column->addSpacing(4);
  column->addWidget(makeThemedLabel(QStringLiteral("当前登录密码"), captionStyle, captionColour, content));
  password_ = new QLineEdit;
  password_->setObjectName(QStringLiteral("deactivatePasswordField"));
  password_->setPlaceholderText(QStringLiteral("请输入当前登录密码"));
  password_->setEchoMode(QLineEdit::Password);
  FieldBox *box = boxedInput(password_, content);
  // Relies on the box having a horizontal layout with the input already in it. The lock then goes
  // in at index 0, before the input, and the eye button is appended after it.
  auto *boxRow = static_cast<QHBoxLayout *>(box->layout());
  boxRow->insertWidget(0, new AppIcon(AppIconRef::line("lock"), 18, theme.colors.onSurfaceVariant, box));
  boxRow->setSpacing(8);
  visibility_ = new QPushButton(box);
  visibility_->setObjectName(QStringLiteral("deactivate_password_visibility"));
  visibility_->setFlat(true);
  visibility_->setCursor(Qt::PointingHandCursor);
  // A click on the eye does not take the focus, so typing can go on; the button is still reachable
  // with Tab.
  visibility_->setFocusPolicy(Qt::TabFocus);
  visibility_->setFixedSize(30, 30);
  visibility_->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;}"));
  connect(visibility_, &QPushButton::clicked, this, [this] {
    state_.obscured = !state_.obscured;
    rebuild();
  });
  boxRow->addWidget(visibility_);
  connect(password_, &QLineEdit::textChanged, this, [this](const QString &text) {
    // Every edit is copied into the state at once, so emptying the field again is taken into
    // account as well.
    state_.password = text;
    rebuild();
  });
  connect(password_, &QLineEdit::returnPressed, this, &DeactivateAccountDialog::submitFromKeyboard);
  column->addWidget(box);

  auto *ackRow = new QHBoxLayout;
  ackRow->setSpacing(8);
  acknowledge_ = new QCheckBox(content);
  acknowledge_->setObjectName(QStringLiteral("deactivate_acknowledge"));
  // Listens to toggled and not to clicked, because the text beside the box changes it through
  // toggle(), which emits no click.
  connect(acknowledge_, &QCheckBox::toggled, this, [this](bool on) {
    state_.acknowledged = on;
    rebuild();
  });
  ackRow->addWidget(acknowledge_, 0, Qt::AlignTop);
  // Only the two theme colours are inserted into the markup.
  auto *ackText = new d::ToggleLabel(
      QStringLiteral("<span style=\"color:%1\">我已了解注销后账号及全部权益</span><b style=\"color:%2\">无法恢复</b>")
          .arg(theme.colors.onSurface.name(), theme.colors.error.name()),
      acknowledge_, content);
  ackText->setObjectName(QStringLiteral("deactivate_acknowledge_text"));
  ackText->setFont(theme.text.bodyMedium.font());
  ackRow->addWidget(ackText, 1);
  column->addLayout(ackRow);
  // Spare height collects at the bottom, so the rows above keep their spacing.
  column->addStretch(1);
  return content;
}

// The one place where state_ is turned into what the controls show. Handlers change the state
// first and then call this, and running it again without a change has no further effect.
void DeactivateAccountDialog::rebuild() {
  couldConfirm_ = state_.canConfirm();
  if (confirm_) confirm_->setEnabled(couldConfirm_);
  if (password_) password_->setEchoMode(state_.obscured ? QLineEdit::Password : QLineEdit::Normal);
  if (visibility_) {
    const QColor color = themeOf(this).colors.onSurfaceVariant;
    // Rendered at the pixel ratio of the screen so the icon stays sharp. The icon and the tooltip
    // name what a click will do: a hidden password shows "eye" and offers to reveal it.
    visibility_->setIcon(QIcon(QPixmap::fromImage(
        renderAppIcon(AppIconRef::line(state_.obscured ? "eye" : "eye-off"), 18, color, devicePixelRatioF()))));
    visibility_->setToolTip(state_.obscured ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码"));
    // The button has no text, so screen readers need the tooltip wording as its name.
    visibility_->setAccessibleName(visibility_->toolTip());
  }
}

void DeactivateAccountDialog::submitFromKeyboard() {
  // Enter follows the same condition as the button: if the button is disabled, the key does
  // nothing.
  if (couldConfirm_) confirm();
}

void DeactivateAccountDialog::confirm() {
  // Checked again against the live state, since couldConfirm_ only reflects the last rebuild.
  if (!state_.canConfirm()) return;
  // Must be set before accept(), which emits finished; the handler in open() copies the answer at
  // that moment. Cancelling leaves it unset.
  answer_ = state_.password;
  accept();
}

// The size is set before the base class handles the event, as the window height is only of
// interest at the moment of showing.
void DeactivateAccountDialog::showEvent(QShowEvent *event) {
  fitToWindow();
  QDialog::showEvent(event);
}

void DeactivateAccountDialog::fitToWindow() {
  const QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
  // Without a parent window a height of 800 is assumed, which leads to a limit of 752.
  const int available = window ? window->height() : 800;
  // Keyboard insets are always 0 on the desktop.
  const int height = std::clamp(available - 48, 300, 760);
  // The limit is the window height less 48, kept within 300 to 760: a window of 700 gives 652, one
  // of 320 gives 300. A smaller size hint wins, but not below 300, so a hint of 560 in a tall
  // window gives 560; anything that does not fit scrolls.
  setFixedHeight(std::min(height, std::max(300, sizeHint().height())));
  resize(deactivate_dialog_detail::kMaxWidth, this->height());
}

// The parent is used only before the wait, so it may be destroyed while the dialog is open. In
// that case the caller receives no password unless the dialog had already finished.
QCoro::Task<std::optional<QString>> DeactivateAccountDialog::open(QWidget *parent, DeactivationLabels labels) {
  QPointer<DeactivateAccountDialog> dialog =
      new DeactivateAccountDialog(std::move(labels), parent ? parent->window() : nullptr);
  dialog->setWindowModality(Qt::WindowModal);
  // Shared between the coroutine and the handler, so the answer outlives the dialog it was copied
  // from.
  auto answer = std::make_shared<std::optional<QString>>();
  DialogOutcome outcome;
  // The answer is copied first and deletion requested after it. Deleting is also what lets open()
  // return, because the wait below ends on destroyed and not on finished.
  QObject::connect(dialog.data(), &QDialog::finished, &outcome, [dialog, answer](int) {
    if (dialog) *answer = dialog->answer();
    if (dialog) dialog->deleteLater();
  });
  // Queued: the wait resumes from the event loop, also when the dialog went down with its parent.
  QObject::connect(dialog.data(), &QObject::destroyed, &outcome, &DialogOutcome::done, Qt::QueuedConnection);
  // The qualified name is needed because the static open() of this class hides the one in QDialog.
  dialog->QDialog::open();
  // Both ways out meet here: a finished dialog deletes itself, and one that goes down with its
  // parent emits destroyed as well.
  co_await nextSignal(&outcome, &DialogOutcome::done);
  co_return std::optional<QString>(*answer);
}

}  // namespace ovra

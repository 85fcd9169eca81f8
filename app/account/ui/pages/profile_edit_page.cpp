/*
 * Edits a copy of the user's nickname and avatar and saves both in one request.
 * ProfileEditPageState holds the values and decides what counts as a change and when saving is
 * possible; the page's handlers change that state and then call refresh(), which copies it into
 * the widgets. submit() sets the busy flag and starts runSubmit(), whose result comes back through
 * finishSubmit(). While busy is set, the inputs are disabled and further choices or submits are
 * ignored.
 */
#include "app/account/ui/pages/profile_edit_page.h"

#include "app/account/ui/views/account_input_field.h"
#include "app/account/ui/views/account_page_parts.h"
#include "app/account/ui/views/account_texts.h"
#include "app/account/ui/views/avatar_choice.h"
#include "app/account/ui/views/avatar_preset.h"
#include "app/account/ui/views/clamped_label.h"
#include "app/account/ui/views/user_avatar.h"
#include "app/core/user_messages.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/notice/app_toast.h"
#include "app/shell/ui/kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ovra {

namespace profile_page_detail {

// These are passed to the labels as functions, so the colour is looked up in whichever theme they
// are called with.
QColor onSurface(const AppTheme &t) { return t.colors.onSurface; }
QColor onSurfaceVariant(const AppTheme &t) { return t.colors.onSurfaceVariant; }

// A titled section with its hint, on a card.
QWidget *section(const QString &title, const QString &hint, QWidget *body, QWidget *parent) {
  const TextTheme &text = appTheme().text;
  // Adding a widget to a layout reparents it, so content takes over the body, which callers may
  // create without a parent.
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->addWidget(makeThemedLabel(title, text.titleMedium.withWeight(600), onSurface, content));
  QLabel *hintLabel = makeThemedLabel(hint, text.bodySmall, onSurfaceVariant, content);
  hintLabel->setWordWrap(true);
  column->addWidget(hintLabel);
  column->addSpacing(6);
  column->addWidget(body);
  return new AppCard(content, parent);
}

// A missing address and a blank one both become an empty string, so the constructor needs only
// isEmpty() to choose its fallback texts.
QString trimmedEmail(const User &user) { return user.email.value_or(QString()).trimmed(); }

}  // namespace profile_page_detail

// Members are initialised in the order of their declaration, so initialAvatar must stay declared
// before chosenAvatar, which copies it. The user is kept as received, for the nickname comparison
// in hasChanges().
ProfileEditPageState::ProfileEditPageState(const User &u)
    : user(u),
      nickname(cleanNickname(u.nickname.trimmed())),
      initialAvatar(normaliseAvatarValue(u.avatarUrl)),
      chosenAvatar(initialAvatar) {}

QString ProfileEditPageState::displayName() const {
  const QString trimmed = nickname.trimmed();
  return trimmed.isEmpty() ? QStringLiteral("你的昵称") : trimmed;
}

// Compares values instead of recording edits, so undoing an edit makes the page unchanged again.
// With the stored nickname "Ann", typing "Ann " is no change; picking another avatar is one, and
// picking the first again takes it back. The avatar is compared in its normalised form, so
// normalising alone never counts as an edit.
bool ProfileEditPageState::hasChanges() const {
  return nickname.trimmed() != user.nickname.trimmed() || chosenAvatar != initialAvatar;
}

// Decides whether the save button is enabled and whether Enter submits.
bool ProfileEditPageState::canSave() const { return !busy && !nickname.trimmed().isEmpty() && hasChanges(); }

QString ProfileEditPageState::cleanNickname(const QString &typed) {
  // Breaks and tabs go before the cut, so they use up none of the 20 places: 20 letters with a tab
  // among them keep all 20 letters.
  static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\t]"));
  QString cleaned = typed;
  cleaned.remove(breaks);
  return leftGraphemes(cleaned, kMaxNicknameCharacters);
}

ProfileEditPage::ProfileEditPage(const User &user, ProfilePageServices services, QWidget *parent)
    : QWidget(parent), services_(std::move(services)), state_(user) {
  namespace d = profile_page_detail;
  setObjectName(QStringLiteral("profile_edit_page"));
  const TextTheme &text = appTheme().text;
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(makeAccountPageBar(
      QStringLiteral("个人资料"),
      [this] {
        if (services_.close) services_.close();
      },
      this));

  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(20, 16, 20, 24);
  column->setSpacing(14);

  // Header: the chosen avatar with the name being typed, and the login e-mail.
  auto *header = new QWidget;
  auto *headerColumn = new QVBoxLayout(header);
  headerColumn->setSpacing(8);
  headerAvatar_ = new UserAvatar(state_.chosenAvatar, state_.displayName(),
                                 UserAvatar::Options{88, 2.5, std::nullopt, true}, header);
  headerAvatar_->setObjectName(QStringLiteral("profile_header_avatar"));
  headerColumn->addWidget(headerAvatar_, 0, Qt::AlignHCenter);
  headerName_ =
      new ClampedLabel(state_.displayName(), 2, text.titleMedium.withSize(19).withWeight(700), d::onSurface, header);
  headerName_->setObjectName(QStringLiteral("profile_header_name"));
  headerName_->setAlignment(Qt::AlignHCenter);
  headerColumn->addWidget(headerName_);
  const QString email = d::trimmedEmail(user);
  QLabel *account = makeThemedLabel(email.isEmpty() ? QStringLiteral("Orvane账号") : maskEmail(email), text.bodySmall,
                                    d::onSurfaceVariant, header);
  account->setObjectName(QStringLiteral("profile_header_account"));
  account->setAlignment(Qt::AlignHCenter);
  headerColumn->addWidget(account);
  column->addWidget(new AppCard(header, content));

  // The seven avatar choices.
  auto *choices = new WrapRow(10, 12);
  // The click handler copies value, because the reference is gone by the time a tile is clicked.
  // choices_ gives refresh() access to the tiles.
  const auto addChoice = [this, choices](const QString &value, const QString &label, const QString &key) {
    auto *tile = new AvatarChoiceTile(value, label, state_.displayName());
    tile->setObjectName(QStringLiteral("avatar-preset-") + key);
    connect(tile, &QAbstractButton::clicked, this, [this, value] { choose(value); });
    choices_.push_back(tile);
    choices->addItem(tile);
  };
  // The default tile carries the empty value, so it is the selected one when the user has no
  // avatar. An image address equals neither this value nor a preset's, and then no tile is
  // selected.
  addChoice(QString(), QStringLiteral("默认"), QStringLiteral("default"));
  for (const AvatarPreset &preset : AvatarPreset::all()) addChoice(preset.avatarValue(), preset.label(), preset.key());
  column->addWidget(d::section(QStringLiteral("选择头像"),
                               QStringLiteral("选择喜欢的标识，或保留昵称首字作为默认头像。"), choices, content));

  // The nickname.
  nickname_ = new QLineEdit;
  nickname_->setObjectName(QStringLiteral("profile-nickname-field"));
  nickname_->setPlaceholderText(QStringLiteral("输入昵称"));
  // The text is set before textChanged is connected. The other way round, nicknameEdited() would
  // call refresh() while error_ and save_ are still unassigned.
  nickname_->setText(state_.nickname);
  FieldBox *box = boxedInput(nickname_, content);
  // The cast relies on boxedInput() laying out its box with a QHBoxLayout. Index 0 puts the icon
  // in front of the input.
  auto *boxRow = static_cast<QHBoxLayout *>(box->layout());
  boxRow->insertWidget(0, new AppIcon(AppIconRef::line("user"), 18, std::nullopt, box));
  boxRow->setSpacing(8);
  connect(nickname_, &QLineEdit::textChanged, this, &ProfileEditPage::nicknameEdited);
  // Without this check, Enter on an empty nickname would reach submit() and show its error.
  connect(nickname_, &QLineEdit::returnPressed, this, [this] {
    if (state_.canSave()) submit();
  });
  column->addWidget(
      d::section(QStringLiteral("昵称"), QStringLiteral("最多 20 个字符，保存后会同步到所有设备。"), box, content));

  // The login account, which is not changed here.
  auto *accountRow = new QWidget;
  auto *rowLayout = new QHBoxLayout(accountRow);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->addWidget(makeThemedLabel(email.isEmpty() ? QStringLiteral("登录账号") : QStringLiteral("邮箱"),
                                       text.bodyMedium, d::onSurfaceVariant, accountRow),
                       0, Qt::AlignTop);
  auto *accountValue = new ClampedLabel(email.isEmpty() ? QStringLiteral("当前账号未展示联系方式") : maskEmail(email),
                                        2, text.bodyMedium.withWeight(600), d::onSurface, accountRow);
  accountValue->setObjectName(QStringLiteral("profile_account_value"));
  accountValue->setAlignment(Qt::AlignRight | Qt::AlignTop);
  rowLayout->addWidget(accountValue, 1);
  column->addWidget(d::section(QStringLiteral("账号信息"),
                               QStringLiteral("登录账号由账号体系管理，不能在个人资料中修改。"), accountRow, content));

  const AppTheme &theme = appTheme();
  error_ = makePlainLabel(QString(), text.bodyMedium, theme.colors.onErrorContainer, content);
  error_->setObjectName(QStringLiteral("profile_error"));
  error_->setWordWrap(true);
  error_->setContentsMargins(14, 10, 14, 10);
  // The selector names the label by its object name, so the name set above and the one in the
  // style sheet must stay the same.
  error_->setStyleSheet(QStringLiteral("QLabel#profile_error{background:%1;border-radius:%2px;}")
                            .arg(theme.colors.errorContainer.name())
                            .arg(ThemeMetrics::pillRadius));
  error_->hide();
  column->addWidget(error_);
  column->addStretch(1);
  outer->addWidget(makePlainScrollArea(content, this), 1);

  // The save bar stays at the bottom.
  auto *bar = new QWidget(this);
  auto *barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(20, 10, 20, 16);
  save_ = new BusyButton(QStringLiteral("保存修改"), bar);
  save_->setObjectName(QStringLiteral("profile-save-button"));
  connect(save_, &QPushButton::clicked, this, &ProfileEditPage::submit);
  barLayout->addWidget(save_);
  outer->addWidget(bar);
  // refresh() uses the widget pointers set above, so it has to come last. It also gives the save
  // button its first enabled state.
  refresh();
}

void ProfileEditPage::nicknameEdited(const QString &text) {
  const QString cleaned = ProfileEditPageState::cleanNickname(text);
  if (cleaned != text) {
    // setText() moves the cursor to the end, so the position is taken first and limited to the
    // shorter text. With 22 letters and the cursor at 22, the text becomes 20 letters and the
    // cursor 20; a cursor at 5 stays at 5.
    const int cursor = std::min<int>(nickname_->cursorPosition(), cleaned.size());
    nickname_->setText(cleaned);  // comes back here with the cleaned text
    nickname_->setCursorPosition(cursor);
    return;
  }
  // Reached only with clean text, so the state never holds a break or an overlong nickname. An
  // edit also clears the error of the last attempt.
  state_.nickname = cleaned;
  state_.error.reset();
  refresh();
}

void ProfileEditPage::choose(const QString &avatarValue) {
  // The avatar in a running request is already fixed, so the page keeps showing the one being
  // saved.
  if (state_.busy) return;
  state_.chosenAvatar = avatarValue;
  refresh();
}

// Copies the whole state into the widgets and is safe to repeat. It leaves the nickname's text
// alone, because the input is the source of that value and rewriting it would move the cursor.
void ProfileEditPage::refresh() {
  const QString name = state_.displayName();
  headerAvatar_->setAvatarValue(state_.chosenAvatar);
  headerAvatar_->setDisplayName(name);
  headerName_->setFullText(name);
  for (AvatarChoiceTile *tile : choices_) {
    tile->setDisplayName(name);
    tile->setSelected(tile->value() == state_.chosenAvatar);
    tile->setEnabled(!state_.busy);
  }
  nickname_->setEnabled(!state_.busy);
  error_->setText(state_.error.value_or(QString()));
  error_->setVisible(state_.error.has_value());
  save_->setBusy(state_.busy);
  save_->setLabel(state_.busy ? QStringLiteral("保存中…") : QStringLiteral("保存修改"));
  // Set after setBusy(), so canSave() has the last word on whether the button is enabled.
  save_->setEnabled(state_.canSave());
}

void ProfileEditPage::submit() {
  if (state_.busy) return;
  if (QWidget *focused = focusWidget()) focused->clearFocus();
  const QString nickname = state_.nickname.trimmed();
  // The button and Enter are both held back by canSave(), so this message appears when submit() is
  // called directly.
  if (nickname.isEmpty()) {
    state_.error = QStringLiteral("昵称不能为空");
    refresh();
    return;
  }
  if (!state_.hasChanges()) return;
  // Busy is set before the coroutine starts, so a second call returns at the top instead of
  // sending another request.
  state_.busy = true;
  state_.error.reset();
  refresh();
  std::shared_ptr<AuthService> auth = services_.auth ? services_.auth() : nullptr;
  spawnGuarded(runSubmit(QPointer<ProfileEditPage>(this), std::move(auth), state_.chosenAvatar, nickname),
               QStringLiteral("profile save"));
}

// Works on copies and a guarded pointer, so it may outlive the page; the page is touched only
// while self is still set. A null service is reported as a failure through the same path as a
// failed request.
QCoro::Task<void> ProfileEditPage::runSubmit(QPointer<ProfileEditPage> self, std::shared_ptr<AuthService> auth,
                                             QString avatar, QString nickname) {
  if (!auth) {
    if (self) self->finishSubmit(Failure(authUnavailableError()));
    co_return;
  }
  QCoro::Task<Result<User>> request = auth->updateProfile(avatar, nickname);
  const Result<User> result = co_await std::move(request);
  if (self) self->finishSubmit(result);
}

// A failure keeps the typed nickname and chosen avatar and enables the inputs again. On success,
// closing comes last, because the toast and the signal still need this page.
void ProfileEditPage::finishSubmit(const Result<User> &result) {
  state_.busy = false;
  if (result.isFailure()) {
    state_.error = userMessageFor(result.error());
    refresh();
    return;
  }
  refresh();
  if (services_.reloadCurrentUser) services_.reloadCurrentUser();
  showAppToast(QStringLiteral("个人资料已更新"), this, kDefaultToastDuration, std::nullopt, AppNoticeKind::success);
  const User saved = result.value();
  // The local variable hides the signal of the same name, hence this->.
  emit this->saved(saved);
  if (services_.close) services_.close();
}

}  // namespace ovra

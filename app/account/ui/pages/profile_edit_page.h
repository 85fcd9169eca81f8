#pragma once

#include "app/account/domain/auth/user.h"
#include "app/account/ui/pages/account_page_services.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;

namespace ovra {

class AvatarChoiceTile;
class BusyButton;
class ClampedLabel;
class UserAvatar;

// What the profile page needs beyond an account page's services: loading the current user again once a
// save has been stored.
struct ProfilePageServices : AccountPageServices {
  std::function<void()> reloadCurrentUser;
};

// The nickname and avatar being edited. The nickname counts user-perceived characters; the avatar value
// is "" (the default letter), "preset:<key>", or an image address the user already had.
struct ProfileEditPageState {
  static constexpr int kMaxNicknameCharacters = 20;

  User user;
  QString nickname;       // the input as shown (line breaks and tabs removed, at most 20 characters)
  QString initialAvatar;  // normaliseAvatarValue of the user's avatar
  QString chosenAvatar;
  bool busy = false;
  std::optional<QString> error;

  explicit ProfileEditPageState(const User &user);
  // The trimmed input, or "你的昵称".
  QString displayName() const;
  bool hasChanges() const;
  bool canSave() const;
  // Removes line breaks and tabs and keeps at most 20 whole characters.
  static QString cleanNickname(const QString &typed);
};

// Changes the signed-in user's nickname and avatar. A successful save reloads the current user, says
// "个人资料已更新" and closes the page.
class ProfileEditPage : public QWidget {
  Q_OBJECT
 public:
  ProfileEditPage(const User &user, ProfilePageServices services, QWidget *parent = nullptr);

  const ProfileEditPageState &state() const { return state_; }
  // The save button's and the nickname input's Enter action.
  void submit();
  void choose(const QString &avatarValue);

 signals:
  // After a successful save, with the saved user (the page's result).
  void saved(const ovra::User &user);

 private:
  static QCoro::Task<void> runSubmit(QPointer<ProfileEditPage> self, std::shared_ptr<AuthService> auth, QString avatar,
                                     QString nickname);
  void finishSubmit(const Result<User> &result);
  void nicknameEdited(const QString &text);
  void refresh();

  ProfilePageServices services_;
  ProfileEditPageState state_;
  UserAvatar *headerAvatar_;
  ClampedLabel *headerName_;
  QLineEdit *nickname_;
  std::vector<AvatarChoiceTile *> choices_;
  QLabel *error_;
  BusyButton *save_;
};

}  // namespace ovra

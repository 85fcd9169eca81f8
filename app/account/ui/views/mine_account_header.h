#pragma once

#include "app/account/domain/account_ports.h"
#include "app/account/domain/auth/user.h"
#include "app/account/ui/views/account_texts.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace ovra {

class ClampedLabel;
class UserAvatar;

// The first block of the mine page for a signed-in user: avatar, display name, the account line with the
// growth level, and an "编辑" pill. A tap anywhere opens the profile.
class MineAccountHeader : public QWidget {
  Q_OBJECT
 public:
  MineAccountHeader(const User &user, std::optional<AccountLevel> level, std::function<void()> onTap,
                    QWidget *parent = nullptr);

  // The account line, then " · Lv<n>" and " <name>" when a level (and its name) is known.
  static QString subtitle(const User *user, const std::optional<AccountLevel> &level);

  void setUser(const User &user, std::optional<AccountLevel> level);
  QString displayName() const;
  QString subtitleText() const;

 protected:
  void paintEvent(QPaintEvent *) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

 private:
  std::function<void()> onTap_;
  UserAvatar *avatar_;
  ClampedLabel *name_;
  ClampedLabel *subtitle_;
  bool hovered_ = false;
};

}  // namespace ovra

#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

namespace ovra {

// The round avatar of an account: a preset's gradient with its icon, the picture of an image address,
// or the first character of the display name on the brand gradient. Drawn anti-aliased in a circle,
// with an optional soft brand-coloured glow below it. For assistive technology it is one image labelled
// "<name>的头像" ("用户头像" without a name).
class UserAvatar : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    qreal size = 48;
    qreal padding = 0;
    std::optional<QColor> background;  // default: the theme's container surface colour
    bool glow = false;
  };
  // What the avatar draws now.
  enum class Picture { preset, image, initial };

  UserAvatar(const std::optional<QString> &avatarValue, const std::optional<QString> &displayName, Options options,
             QWidget *parent = nullptr);

  void setAvatarValue(const std::optional<QString> &avatarValue);
  void setDisplayName(const std::optional<QString> &displayName);
  Picture picture() const;
  // The character drawn in the initial picture; empty when the "user" icon is drawn.
  QString initialText() const;
  QSize sizeHint() const override;
  // The picture inside the padding, drawn into a square of the given side (also what tests look at).
  QImage renderPicture(int side, qreal devicePixelRatio = 1.0) const;

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  void follow();
  void updateAccessibleName();

  std::optional<QString> avatarValue_;
  std::optional<QString> displayName_;
  Options options_;
  std::optional<QString> imageUrl_;
};

}  // namespace ovra

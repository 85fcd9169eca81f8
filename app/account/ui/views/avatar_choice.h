#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <vector>

class QLabel;
class QVariantAnimation;

namespace ovra {

class UserAvatar;

// One avatar choice of the profile page: the avatar of its value (size 48) above its label. The chosen
// one has a ring in the primary colour, a check badge and a bold label; assistive technology hears
// "选择<label>头像" and whether it is selected.
class AvatarChoiceTile : public QAbstractButton {
  Q_OBJECT
 public:
  AvatarChoiceTile(const QString &value, const QString &label, const QString &displayName, QWidget *parent = nullptr);

  const QString &value() const { return value_; }
  void setDisplayName(const QString &displayName);
  void setSelected(bool selected);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  QString value_;
  UserAvatar *avatar_;
  QLabel *label_;
  QVariantAnimation *ring_;
};

// Lays its children out left to right and wraps to the next line when the width runs out.
class WrapRow : public QWidget {
  Q_OBJECT
 public:
  WrapRow(int spacing, int runSpacing, QWidget *parent = nullptr);
  void addItem(QWidget *item);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  // Places the items at the width (or only measures); returns the height used.
  int arrange(int width, bool place) const;

  std::vector<QWidget *> items_;
  int spacing_;
  int runSpacing_;
};

}  // namespace ovra

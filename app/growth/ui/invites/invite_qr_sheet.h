#pragma once
// The QR invite sheet: the poster, "分享二维码" (the poster as a PNG with a share text) and "复制邀请链接".

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace ovra {

class InvitePoster;
class PillButton;

// Whether the two actions stand one above the other: below 300 logical pixels of width, or when the
// user's text scale makes a 14-pixel font larger than 17 pixels.
bool inviteActionsStacked(int availableWidth, qreal textScale);

class InviteQrSheet : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 360;

  InviteQrSheet(QString code, QString link, QString webHost, std::function<void()> copy, std::function<void()> close,
                QWidget *parent = nullptr);

  // The share button's action: at most one attempt at a time; a failure shows "二维码生成失败，请稍后重试".
  QCoro::Task<void> share();
  bool busy() const { return busy_; }
  InvitePoster *poster() const { return poster_; }
  PillButton *shareButton() const { return shareButton_; }
  bool actionsStacked() const { return stacked_; }
  // The folder the poster goes to (tests and the gallery put it elsewhere).
  void setPosterFolder(QString folder) { posterFolder_ = std::move(folder); }
  // The whole column, so a bottom sheet gives it the height it needs (up to the window's).
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *) override;
  void resizeEvent(QResizeEvent *) override;

 private:
  void build(int columnWidth);
  void setBusy(bool busy);

  QString code_;
  QString link_;
  QString webHost_;
  std::function<void()> copy_;
  std::function<void()> close_;
  QString posterFolder_;
  QWidget *column_ = nullptr;
  InvitePoster *poster_ = nullptr;
  PillButton *shareButton_ = nullptr;
  int builtWidth_ = -1;
  bool stacked_ = false;
  bool busy_ = false;
};

// Opens the sheet over the window of context; closing it leaves the page as it was.
void showInviteQrSheet(QWidget *context, const QString &code, const QString &link, const QString &webHost,
                       std::function<void()> copy);

// Puts the link on the clipboard and shows "邀请链接已复制，好友下载安装后自动绑定".
void copyInviteLink(QWidget *context, const QString &link);

}  // namespace ovra

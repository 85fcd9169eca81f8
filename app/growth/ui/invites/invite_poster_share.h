#pragma once
// Exporting the invite poster as a PNG file and offering it with a share text.

#include <QByteArray>
#include <QCoroTask>
#include <QDialog>
#include <QRect>
#include <QString>

#include <optional>
#include <stdexcept>

class QWidget;

namespace ovra {

enum class Brightness;

// The code with every character other than ASCII letters, digits, "_" and "-" removed; "friend" when
// nothing is left.
QString invitePosterFileName(const QString &code);

// The region rendered at 3 device pixels per logical pixel and encoded as PNG. Throws
// InvitePosterError "邀请海报尚未完成渲染" for a region that has no size yet and "邀请海报导出失败" when
// encoding yields nothing.
QByteArray renderPosterPng(QWidget *region);

// The text offered with the poster.
QString inviteShareText(const QString &link);

// The folder the poster is written to: the per-user cache folder, never a folder that other users of the
// machine can write (they could plant a file under the fixed name).
QString invitePosterFolder();

// Writes "ovra-invite-<code>.png" into the folder (replacing an older one atomically) and gives its path;
// throws InvitePosterError when the folder or the file cannot be written.
QString writeInvitePoster(const QByteArray &png, const QString &code, const QString &folder);

// Writes "ovra-invite-<code>.png" into the folder (replacing an older one atomically) and opens the share
// dialog over context; completes when the dialog closes. Throws InvitePosterError when the file cannot
// be written. Gives the path written.
QCoro::Task<QString> shareInvitePoster(QByteArray png, QString code, std::optional<QRect> origin, QString link,
                                       QWidget *context, QString folder = invitePosterFolder());

class InvitePosterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Our share sheet: the share text with the link, "复制分享文字" and "打开所在文件夹".
class InviteShareDialog : public QDialog {
  Q_OBJECT
 public:
  InviteShareDialog(const QString &text, const QString &filePath, Brightness brightness, QWidget *parent = nullptr);
};

}  // namespace ovra

/*
 * Turns a laid-out widget into PNG bytes, stores them under a name derived from the invite code
 * and opens a dialog offering the share text and the file's folder. The caller renders first,
 * because that step needs a widget that already has a size, and passes the bytes on. The file is
 * written before the dialog is made, so a failed write ends the attempt with nothing on screen.
 * The coroutine then waits for the dialog to finish before it returns the path.
 */
#include "app/growth/ui/invites/invite_poster_share.h"

#include "app/shell/notice/app_toast.h"
#include "app/shell/notice/local_file_opener.h"
#include "app/shell/ui/kit.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>
#include "app/core/signal_wait.h"

#include <cmath>
#include <memory>

namespace ovra {

// Only this ASCII set gets through, so no separator or dot from a code can reach the path:
// "AB/12-c" becomes "AB12-c", and ".." becomes "friend".
QString invitePosterFileName(const QString &code) {
  QString cleaned;
  for (const QChar c : code) {
    // The ranges are spelled out because QChar::isLetter would also accept letters outside ASCII.
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    const bool digit = c >= u'0' && c <= u'9';
    if (letter || digit || c == u'_' || c == u'-') cleaned += c;
  }
  return cleaned.isEmpty() ? QStringLiteral("friend") : cleaned;
}

QByteArray renderPosterPng(QWidget *region) {
  if (!region || region->width() <= 0 || region->height() <= 0) throw InvitePosterError("邀请海报尚未完成渲染");
  constexpr qreal kRatio = 3.0;
  // A region of 324 by 400 gives 972 by 1200 pixels. Rounding up matters only for a fractional
  // ratio, where cutting down would lose an edge.
  const QSize pixels(int(std::ceil(region->width() * kRatio)), int(std::ceil(region->height() * kRatio)));
  QByteArray bytes;
  {
    // Scoped: the image is released before the bytes leave, whatever happens while encoding.
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, painting stays in logical coordinates; without it the region would fill
    // only the top left third of each side.
    image.setDevicePixelRatio(kRatio);
    // A new QImage holds uninitialised pixels, so it is cleared before anything is drawn.
    image.fill(Qt::transparent);
    // Leaving out DrawWindowBackground keeps places the region does not paint transparent, while
    // DrawChildren still brings in the child widgets.
    region->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
  }
  if (bytes.isEmpty()) throw InvitePosterError("邀请海报导出失败");
  return bytes;
}

QString inviteShareText(const QString &link) {
  return QStringLiteral("我在用Orvane，扫码下载安装，登录后自动绑定：") + link;
}

QString invitePosterFolder() {
#ifdef _WIN32
  // The temporary folder belongs to the user on Windows.
  return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
#else
  return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
#endif
}

InviteShareDialog::InviteShareDialog(const QString &text, const QString &filePath, Brightness brightness,
                                     QWidget *parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("invite_share_dialog"));
  setWindowTitle(QStringLiteral("邀请好友加入Orvane"));
  setModal(true);
  setThemeBrightness(this, brightness);
  const AppTheme &theme = AppTheme::build(brightness);
  // The selector names this dialog, so the background rule does not spread to its children.
  setStyleSheet(QStringLiteral("QDialog#invite_share_dialog{background:%1;}").arg(theme.colors.surface.name()));
  setMinimumWidth(340);
  setMaximumWidth(460);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(24, 22, 24, 16);
  column->setSpacing(12);
  column->addWidget(makeThemedLabel(
      QStringLiteral("邀请好友加入Orvane"), theme.text.titleMedium.withSize(18).withWeight(600),
      [](const AppTheme &t) { return t.colors.onSurface; }, this));
  QLabel *body = makeThemedLabel(
      text, theme.text.bodyMedium, [](const AppTheme &t) { return t.colors.onSurfaceVariant; }, this);
  body->setObjectName(QStringLiteral("invite_share_text"));
  body->setWordWrap(true);
  body->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(body);
  QLabel *file = makeThemedLabel(
      QDir::toNativeSeparators(filePath), theme.text.bodySmall,
      [](const AppTheme &t) { return t.colors.onSurfaceVariant; }, this);
  file->setObjectName(QStringLiteral("invite_share_file"));
  file->setWordWrap(true);
  column->addWidget(file);
  auto *buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  buttons->addStretch(1);
  QPushButton *open = makeThemedButton(QStringLiteral("打开所在文件夹"), ButtonVariant::text, this);
  open->setObjectName(QStringLiteral("invite_share_open_folder"));
  open->setStyleSheet(QStringLiteral("QPushButton{color:%1;}").arg(theme.colors.primary.name()));
  const QString folder = QFileInfo(filePath).absolutePath();
  // Opening the folder leaves the dialog up, while copying the text closes it.
  connect(open, &QPushButton::clicked, this, [folder] { launchExternalUrl(QUrl::fromLocalFile(folder)); });
  buttons->addWidget(open);
  QPushButton *copy = makeThemedButton(QStringLiteral("复制分享文字"), ButtonVariant::filled, this);
  copy->setObjectName(QStringLiteral("invite_share_copy_text"));
  copy->setDefault(true);
  connect(copy, &QPushButton::clicked, this, [this, text] {
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    // Accepting emits finished, the signal shareInvitePoster waits for; dismissing the dialog with
    // Escape emits it too.
    accept();
  });
  buttons->addWidget(copy);
  column->addLayout(buttons);
}

QString writeInvitePoster(const QByteArray &png, const QString &code, const QString &folder) {
  // QStandardPaths gives an empty string when it finds no location, and mkpath also succeeds for a
  // folder that already exists.
  if (folder.isEmpty() || !QDir().mkpath(folder)) throw InvitePosterError("no folder for the poster");
  const QString name = QStringLiteral("ovra-invite-") + invitePosterFileName(code) + QStringLiteral(".png");
  const QString path = QDir(folder).filePath(name);
  // Written beside the target and renamed over it: a reader never sees half a file, and a link planted
  // under the name is replaced, never followed.
  QSaveFile file(path);
  // The tests stop at the first failure, and a short write counts as one. Without commit() the
  // QSaveFile drops its temporary file, so an older poster stays as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit())
    throw InvitePosterError("poster write failed");
  return path;
}

QCoro::Task<QString> shareInvitePoster(QByteArray png, QString code, std::optional<QRect> origin, QString link,
                                       QWidget *context, QString folder) {
  const QString path = writeInvitePoster(png, code, folder);

  QPointer<QWidget> guard(context);
  const Brightness brightness = guard ? themeOf(guard).brightness : Brightness::light;
  // Made without a parent, so the coroutine frame owns it: losing context while it is open does
  // not delete it.
  auto dialog = std::make_unique<InviteShareDialog>(inviteShareText(link), path, brightness);
  if (origin) {
    // Beside the button that asked for it, as a share sheet would open.
    const QSize size = dialog->sizeHint();
    // The dialog's bottom edge lands 8 above the button's centre: a centre of (500, 700) and a
    // hint of 400 by 200 put the top left at (300, 492).
    dialog->move(origin->center() - QPoint(size.width() / 2, size.height() + 8));
  } else if (guard && guard->window()) {
    const QSize size = dialog->sizeHint();
    dialog->move(guard->window()->geometry().center() - QPoint(size.width() / 2, size.height() / 2));
  }
  InviteShareDialog *shown = dialog.get();
  // open() returns at once rather than running a nested event loop, so the wait below is what
  // holds the coroutine until the dialog ends.
  shown->open();
  co_await nextSignal(shown, &QDialog::finished);
  co_return path;
}

}  // namespace ovra

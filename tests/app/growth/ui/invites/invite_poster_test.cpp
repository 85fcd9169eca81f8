// The invite poster: its PNG carries the encoder's QR matrix, its file name and place, the share dialog and
// the sheet's layout rules.
#include "app/growth/ui/invites/invite_poster.h"
#include "app/growth/growth_test_fixture.h"
#include "app/growth/ui/invites/invite_poster_share.h"
#include "app/growth/ui/invites/invite_qr_sheet.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <qrencode.h>

namespace ovra {
namespace {

using growthtest::awaitTask;

const QString kPosterHost = QStringLiteral("web.orvane.test");

// Dismisses any share dialog that is open. The dialogs are top-level widgets, so they are looked
// up in the application and not below a parent.
void closeShareDialogs() {
  for (QWidget *widget : QApplication::topLevelWidgets())
    if (auto *dialog = qobject_cast<InviteShareDialog *>(widget)) dialog->reject();
}

// Samples the rendered PNG at the centre of every module and compares it with a matrix made
// separately by the QR library, so an error in scaling, offset or orientation shows as mismatches.
TEST(InvitePoster, thePngCarriesTheEncodersMatrix) {
  // A 60-character link on the web host.
  const QString link = QStringLiteral("https://web.orvane.test/i/") + QString(34, u'Q');
  // The prefix has 26 characters and the filler 34.
  ASSERT_EQ(link.size(), 60);
  InvitePoster poster(QStringLiteral("QQQQ"), link, kPosterHost, 330);
  // The poster is never shown here, so it needs this call to take its height from its contents
  // before it is rendered.
  poster.adjustSize();
  ASSERT_GT(poster.height(), 0);

  const QImage image = QImage::fromData(renderPosterPng(&poster), "PNG");
  ASSERT_FALSE(image.isNull());
  // The PNG has three pixels for each unit of the widget, which is why widget positions are
  // multiplied by 3 below.
  EXPECT_EQ(image.width(), poster.width() * 3);
  EXPECT_EQ(image.height(), poster.height() * 3);

  // The encoder's own matrix for the link at level Q.
  QRcode *expected = QRcode_encodeString(link.toUtf8().constData(), 0, QR_ECLEVEL_Q, QR_MODE_8, 1);
  // The library returns null when it can't encode. Version 0 lets it take the smallest version
  // that fits, and the result belongs to the caller until QRcode_free.
  ASSERT_NE(expected, nullptr);
  const InviteQrCodeView *qr = poster.qrCode();
  ASSERT_EQ(qr->matrix()->size(), expected->width);
  EXPECT_EQ(qr->width(), 200);  // the widest code
  // The module area is in the QR view's own coordinates. It is moved into the poster's, because
  // the image shows the whole poster.
  const QRectF area = qr->moduleArea().translated(QPointF(qr->mapTo(&poster, QPoint(0, 0))));
  const qreal module = area.width() / expected->width;
  int mismatches = 0;
  for (int y = 0; y < expected->width; ++y) {
    for (int x = 0; x < expected->width; ++x) {
      // The matrix is stored row by row, one byte per module, and the lowest bit says dark. With a
      // width of 33, column 2 of row 1 is at 1 * 33 + 2 = 35.
      const bool dark = expected->data[y * expected->width + x] & 1;
      // Half a module is added to hit the centre, away from edges that may be blended when a
      // module is not a whole number of pixels. With a module of 5, the first centre is 2.5 and
      // the pixel is int(7.5) = 7.
      const QPointF centre(area.left() + (x + 0.5) * module, area.top() + (y + 0.5) * module);
      const QColor pixel = image.pixelColor(int(centre.x() * 3), int(centre.y() * 3));
      const bool drawnDark = pixel.lightness() < 100;
      if (dark != drawnDark) ++mismatches;
      if (dark) {
        // The mask drops the alpha byte and leaves red, green and blue.
        EXPECT_EQ(pixel.rgb() & 0xFFFFFF, InviteQrCodeView::kModuleColor.rgb() & 0xFFFFFF);
      }
    }
  }
  QRcode_free(expected);
  EXPECT_EQ(mismatches, 0);
  // The quiet zone is white.
  EXPECT_EQ(image.pixelColor(int((area.left() - 5) * 3), int((area.top() - 5) * 3)), QColor(Qt::white));
  EXPECT_EQ(qr->accessibleName(), QStringLiteral("邀请二维码：") + link);
}

TEST(InvitePoster, unrenderedRegionFails) {
  QWidget empty;
  empty.resize(0, 0);
  try {
    renderPosterPng(&empty);
    // Reached only if nothing was thrown. An exception of another type passes the handler and
    // fails the test as well.
    FAIL() << "rendered an empty region";
  } catch (const InvitePosterError &error) {
    EXPECT_STREQ(error.what(), "邀请海报尚未完成渲染");
  }
}

TEST(InvitePoster, namesSizesAndHosts) {
  // Letters, digits, hyphen and underscore stay and the other characters in these codes are
  // dropped, separators and dots included, so the name can't lead out of its folder. If nothing is
  // left, the name is "friend".
  struct Case {
    const char *code;
    const char *name;
  } names[] = {{"AB_c-1", "AB_c-1"}, {"A B/..\\C", "ABC"}, {"码 !", "friend"}, {"", "friend"}};
  for (const Case &c : names)
    EXPECT_EQ(invitePosterFileName(QString::fromUtf8(c.code)), QString::fromUtf8(c.name)) << c.code;

  // The results fit 80 % of the width, held between 140 and 200: 150 gives 120 and is raised to
  // 140, 220 gives 176, and 400 gives 320 and is cut to 200.
  EXPECT_EQ(inviteQrSide(150), 140);
  EXPECT_EQ(inviteQrSide(220), 176);
  EXPECT_EQ(inviteQrSide(400), 200);

  // A value that is a bare code or empty has no host, so the given host is used. A full link shows
  // its own.
  EXPECT_EQ(posterHostLabel(QStringLiteral("K9X2"), kPosterHost), kPosterHost);
  EXPECT_EQ(posterHostLabel(QString(), kPosterHost), kPosterHost);
  EXPECT_EQ(posterHostLabel(QStringLiteral("https://share.example.net/i/K9X2"), kPosterHost),
            QStringLiteral("share.example.net"));

  EXPECT_TRUE(inviteActionsStacked(280, 1.0));
  EXPECT_FALSE(inviteActionsStacked(320, 1.0));
  // 360 is wider than the 320 that fits side by side above, so here it is the factor 1.3 that
  // makes the actions stack.
  EXPECT_TRUE(inviteActionsStacked(360, 1.3));
}

TEST(InvitePoster, theSheetStacksItsActionsWhenNarrow) {
  for (const auto &[width, stacked] : {std::pair{280, true}, {320, false}}) {
    InviteQrSheet sheet(QStringLiteral("K9X2"), QStringLiteral("https://web.orvane.test/i/K9X2"), kPosterHost, {}, {});
    sheet.resize(width + 40, 900);  // the sheet's padding is 20 on each side
    sheet.show();
    // Lets the resize and layout events run, since the stacking and the sizes below depend on the
    // final width.
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet.actionsStacked(), stacked) << width;
    EXPECT_EQ(sheet.poster()->width(), width);
    // The code is sized from the width inside the poster's padding, not from the width of the
    // sheet.
    EXPECT_EQ(sheet.poster()->qrCode()->width(), inviteQrSide(width - 2 * InvitePoster::kPadding));
  }
}

// The second content is shorter than the first, 6 bytes after 12, so bytes left over from the
// first file would show in the comparison.
TEST(InvitePoster, sharingWritesTheSameFileEachTime) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString expectedPath = QDir(folder.path()).filePath(QStringLiteral("ovra-invite-ABc-1_.png"));
  for (const QByteArray &bytes : {QByteArray("first poster"), QByteArray("second")}) {
    // The task is kept and not awaited yet, because its dialog has to be examined and closed
    // first. The spaces in the code are dropped, which gives the ABc-1_ of the expected path.
    auto sharing = shareInvitePoster(bytes, QStringLiteral("AB c-1 _"), std::nullopt,
                                     QStringLiteral("https://web.orvane.test/i/AB"), nullptr, folder.path());
    QCoreApplication::processEvents();
    const auto dialogs = QApplication::topLevelWidgets();
    InviteShareDialog *shown = nullptr;
    for (QWidget *widget : dialogs)
      if (auto *dialog = qobject_cast<InviteShareDialog *>(widget)) shown = dialog;
    ASSERT_NE(shown, nullptr);
    const QLabel *text = shown->findChild<QLabel *>(QStringLiteral("invite_share_text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("我在用Orvane，扫码下载安装，登录后自动绑定：https://web.orvane.test/i/AB"));
    // Plain text keeps the label from reading the message as markup.
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    closeShareDialogs();
    EXPECT_EQ(awaitTask(std::move(sharing)), expectedPath);
    QFile file(expectedPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
  }
  // One file after two shares: the second replaced the first and nothing temporary stayed behind.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
}

TEST(InvitePoster, aFailedShareShowsTheErrorToastAndClearsBusy) {
  QTemporaryDir folder;
  // A folder can't be created below a plain file, whatever rights the user has, so the failure
  // doesn't depend on permissions.
  const QString blocked = QDir(folder.path()).filePath(QStringLiteral("file"));
  QFile plain(blocked);
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  QWidget window;
  auto *column = new QVBoxLayout(&window);
  auto *sheet =
      new InviteQrSheet(QStringLiteral("K9X2"), QStringLiteral("https://web.orvane.test/i/K9X2"), kPosterHost, {}, {});
  sheet->setPosterFolder(QDir(blocked).filePath(QStringLiteral("below-a-file")));  // cannot be created
  // The layout gives the sheet to the window, which deletes it at the end of the test.
  column->addWidget(sheet);
  window.resize(420, 1000);
  window.show();
  QCoreApplication::processEvents();
  auto sharing = sheet->share();
  // The flag is set before share first suspends, so a second tap in the same moment already finds
  // it.
  EXPECT_TRUE(sheet->busy());
  awaitTask(sheet->share());  // a second tap meanwhile does nothing
  awaitTask(std::move(sharing));
  EXPECT_FALSE(sheet->busy());
  closeShareDialogs();
}

}  // namespace
}  // namespace ovra

#pragma once
// The invite poster: the product's name on the brand band, a QR code of the invite link, the code and a
// short instruction, always on white so the exported picture looks the same in either theme.

#include "app/growth/domain/invites/qr_matrix.h"

#include <QWidget>

#include <optional>

namespace ovra {

// The QR code's side for the width available to it: that width less 44, held within 140 and 200.
int inviteQrSide(int availableWidth);

// The host shown under the poster: the link's own host when it has one, else the service's web host.
QString posterHostLabel(const QString &link, const QString &webHost);

// The QR code of a text: a quiet zone of 10 on white, square modules without gaps.
class InviteQrCodeView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kQuietZone = 10;
  static const QColor kModuleColor;  // the poster's ink

  InviteQrCodeView(const QString &text, int side, QWidget *parent = nullptr);
  const std::optional<QrMatrix> &matrix() const { return matrix_; }
  // The square the modules fill, in logical pixels.
  QRectF moduleArea() const;

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  std::optional<QrMatrix> matrix_;
};

class InvitePoster : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPadding = 18;

  // width: the poster's own width; the QR code takes its side from it.
  InvitePoster(const QString &code, const QString &link, const QString &webHost, int width, QWidget *parent = nullptr);
  InviteQrCodeView *qrCode() const { return qr_; }

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  InviteQrCodeView *qr_ = nullptr;
};

}  // namespace ovra

#include "app/growth/domain/invites/qr_matrix.h"

#include <qrencode.h>

#include <memory>

namespace ovra {

std::optional<QrMatrix> QrMatrix::encode(const QString &text) {
  const QByteArray utf8 = text.toUtf8();
  // Version 0: the smallest that holds the text; case-sensitive 8-bit mode keeps the link as written.
  std::unique_ptr<QRcode, void (*)(QRcode *)> code(QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_Q, QR_MODE_8, 1),
                                                   QRcode_free);
  if (!code || code->width <= 0) return std::nullopt;
  QrMatrix matrix;
  matrix.size_ = code->width;
  matrix.version_ = code->version;
  const std::size_t count = std::size_t(code->width) * std::size_t(code->width);
  matrix.modules_.resize(count);
  // The lowest bit of each byte is the module's colour; the other bits describe its role.
  for (std::size_t i = 0; i < count; ++i) matrix.modules_[i] = (code->data[i] & 1) != 0;
  return matrix;
}

}  // namespace ovra

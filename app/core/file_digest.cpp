#include "app/core/file_digest.h"

#include <QFile>

#include <openssl/evp.h>

#include <array>
#include <memory>

namespace ovra {

namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

// OpenSSL's digest uses the CPU's SHA instructions where there are any (several times the speed of
// QCryptographicHash here); large reads keep the per-call cost out of the way.
std::optional<QString> sha256OfFile(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return std::nullopt;
  const std::unique_ptr<EVP_MD_CTX, DigestContextFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  constexpr qint64 kChunk = 1 << 20;
  const std::unique_ptr<char[]> buffer(new char[kChunk]);
  for (;;) {
    const qint64 n = file.read(buffer.get(), kChunk);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    if (EVP_DigestUpdate(ctx.get(), buffer.get(), size_t(n)) != 1) return std::nullopt;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1) return std::nullopt;
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest.data()), int(length)).toHex());
}

}  // namespace ovra

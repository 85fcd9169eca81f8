#pragma once
// A QR code's modules as the encoder lays them out: error correction level Q, byte mode, the version
// chosen from the text's length.

#include <QString>

#include <optional>
#include <vector>

namespace ovra {

class QrMatrix {
 public:
  // None when the text cannot be encoded (too long for any version, or the encoder failed).
  static std::optional<QrMatrix> encode(const QString &text);

  int size() const { return size_; }  // modules per side
  int version() const { return version_; }
  bool dark(int x, int y) const { return modules_[std::size_t(y) * std::size_t(size_) + std::size_t(x)]; }

 private:
  int size_ = 0;
  int version_ = 0;
  std::vector<bool> modules_;
};

}  // namespace ovra

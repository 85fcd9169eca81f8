#pragma once

// The avatar value of an account: "preset:" + a preset key, an image address ("https://", "http://"), or
// anything else (the initial letter is drawn). The six presets are a closed set.

#include <QColor>
#include <QString>

#include <array>
#include <optional>

namespace ovra {

class AvatarPreset {
 public:
  enum Value { cloud, play, sparkle, bolt, shield, gem };

  static const std::array<AvatarPreset, 6> &all();
  // The trimmed value "preset:<key>" with a key equal (case included) to one preset's; else none.
  static std::optional<AvatarPreset> parse(const std::optional<QString> &avatarValue);

  Value value() const { return value_; }
  QString key() const;
  QString label() const;
  const char *iconStem() const;
  QColor gradientStart() const;
  QColor gradientEnd() const;
  // "preset:" + key: what the profile page sends for this preset.
  QString avatarValue() const { return QStringLiteral("preset:") + key(); }
  // "AvatarPreset.gem"
  QString toString() const { return QStringLiteral("AvatarPreset.") + key(); }
  bool operator==(const AvatarPreset &other) const { return value_ == other.value_; }

 private:
  explicit AvatarPreset(Value value) : value_(value) {}
  Value value_;
};

// The trimmed value when it starts with "https://" or "http://"; else none.
std::optional<QString> avatarImageUrl(const std::optional<QString> &avatarValue);
// The trimmed value when it names a preset or an image address; else the empty text.
QString normaliseAvatarValue(const std::optional<QString> &avatarValue);

}  // namespace ovra

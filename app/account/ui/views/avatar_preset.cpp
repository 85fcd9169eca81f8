/*
 * Interprets the stored avatar value, a string that names a built-in preset, holds a web address
 * or is neither. A preset carries only its enum value; key, label, icon and colours are looked up
 * in one constant table, and parse() finds a preset by comparing those keys.
 * normaliseAvatarValue() tries the preset first, then the address, and turns anything else into an
 * empty string.
 */
#include "app/account/ui/views/avatar_preset.h"

namespace ovra {

namespace avatar_preset_detail {

struct PresetLook {
  const char *key;
  const char *label;
  const char *icon;
  const char *start;
  const char *end;
};

// In the order of AvatarPreset::Value.
constexpr PresetLook kLooks[] = {
    {"cloud", "云朵", "cloud", "#4D6BFE", "#7EA0FF"},         {"play", "播放", "circle-play", "#6D5DFC", "#A78BFA"},
    {"sparkle", "星芒", "sparkles", "#0F9F96", "#4FD1C5"},    {"bolt", "闪电", "zap", "#EA7A20", "#FFB65C"},
    {"shield", "守护", "shield-check", "#1D3D84", "#3B82F6"}, {"gem", "晶石", "gem", "#C88714", "#FFD166"},
};

// The enum value is the row index, so a new preset needs its row at the same position, and an
// entry in all(), or parse() will not find it.
const PresetLook &lookOf(AvatarPreset::Value value) { return kLooks[static_cast<int>(value)]; }

}  // namespace avatar_preset_detail

const std::array<AvatarPreset, 6> &AvatarPreset::all() {
  static const std::array<AvatarPreset, 6> presets{AvatarPreset(cloud), AvatarPreset(play),   AvatarPreset(sparkle),
                                                   AvatarPreset(bolt),  AvatarPreset(shield), AvatarPreset(gem)};
  return presets;
}

std::optional<AvatarPreset> AvatarPreset::parse(const std::optional<QString> &avatarValue) {
  const QString trimmed = avatarValue.value_or(QString()).trimmed();
  static const QString prefix = QStringLiteral("preset:");
  if (!trimmed.startsWith(prefix)) return std::nullopt;
  const QString key = trimmed.mid(prefix.size());
  for (const AvatarPreset &preset : all()) {
    // The match is exact: "preset:gem" leaves "gem" and is found, while "preset:Gem" and "preset:
    // gem" are not.
    if (preset.key() == key) return preset;
  }
  return std::nullopt;
}

QString AvatarPreset::key() const { return QString::fromLatin1(avatar_preset_detail::lookOf(value_).key); }

// The labels are Chinese, so they are decoded as UTF-8; fromLatin1(), which is enough for the
// ASCII keys, would garble them.
QString AvatarPreset::label() const { return QString::fromUtf8(avatar_preset_detail::lookOf(value_).label); }

const char *AvatarPreset::iconStem() const { return avatar_preset_detail::lookOf(value_).icon; }

QColor AvatarPreset::gradientStart() const {
  return QColor(QString::fromLatin1(avatar_preset_detail::lookOf(value_).start));
}

QColor AvatarPreset::gradientEnd() const {
  return QColor(QString::fromLatin1(avatar_preset_detail::lookOf(value_).end));
}

std::optional<QString> avatarImageUrl(const std::optional<QString> &avatarValue) {
  const QString trimmed = avatarValue.value_or(QString()).trimmed();
  if (trimmed.startsWith(QLatin1String("https://")) || trimmed.startsWith(QLatin1String("http://"))) return trimmed;
  return std::nullopt;
}

QString normaliseAvatarValue(const std::optional<QString> &avatarValue) {
  // parse() treats an absent value as empty and rejects it, so avatarValue is known to hold a
  // string here.
  if (AvatarPreset::parse(avatarValue)) return avatarValue->trimmed();
  return avatarImageUrl(avatarValue).value_or(QString());
}

}  // namespace ovra

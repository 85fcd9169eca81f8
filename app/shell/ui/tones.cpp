/*
 * Maps tone names to concrete colours, some of them by the theme's brightness. Status, icon and V3
 * tones are rows of constant tables indexed by the enum value; pills and chips are chosen in a
 * switch. Colours are kept as hex text and parsed on each call, so nothing is cached. The dark
 * icon backgrounds are in no table: blendOver derives them.
 */
#include "app/shell/ui/tones.h"

#include <cmath>

namespace ovra {

namespace tones_detail {

QColor hex(const char *text) { return QColor(QString::fromLatin1(text)); }

// Holds no dark background: IconTone::colors computes it from darkForeground.
struct IconToneRow {
  const char *lightBackground;
  const char *lightForeground;
  const char *darkForeground;
};

// The row order must match IconTone::Value, since the enumerator is the index; a tone added or
// moved there needs the same change here.
constexpr IconToneRow kIconTones[] = {
    {"#E7EEFD", "#1D4ED8", "#8FB4FF"},  // blue
    {"#E1F4F1", "#0F766E", "#5EEAD4"},  // teal
    {"#E6F5EA", "#15803D", "#86E3A5"},  // green
    {"#FCF0DF", "#B45309", "#F0B463"},  // amber
    {"#EFE9FE", "#6D28D9", "#C4B5FD"},  // purple
    {"#FCEAE7", "#B42318", "#EE7A70"},  // red
    {"#EFEFF2", "#4B4B53", "#C4C4C4"},  // slate
};

// What the two mean depends on the table: light and dark in kStatusTones, background and
// foreground in kV3Tones.
struct PairRow {
  const char *first;
  const char *second;
};

constexpr PairRow kStatusTones[] = {
    {"#3B5BDB", "#8FB4FF"},  // inProgress: light, dark
    {"#0E9F6E", "#C4C4C4"},  // settled
    {"#8A5A12", "#E0A75E"},  // needsAction
    {"#D92D20", "#EE7A70"},  // failed
    {"#71717A", "#9A9A9A"},  // neutral
};

constexpr PairRow kV3Tones[] = {
    {"#E9EDFF", "#4D6BFE"},  // blue: background, foreground
    {"#F2EAFF", "#8B5CF6"},  // purple
    {"#FFEFE2", "#F79009"},  // orange
    {"#E2F5F6", "#0E9384"},  // teal
    {"#E7F6EE", "#0E9F6E"},  // green
    {"#F1F2F5", "#6B7280"},  // gray
};

}  // namespace tones_detail

QColor StatusTone::color(const AppTheme &theme, Value tone) {
  const auto &row = tones_detail::kStatusTones[tone];
  return tones_detail::hex(theme.isDark() ? row.second : row.first);
}

ToneColors IconTone::colors(const AppTheme &theme, Value tone) {
  const auto &row = tones_detail::kIconTones[tone];
  if (!theme.isDark()) return {tones_detail::hex(row.lightBackground), tones_detail::hex(row.lightForeground)};
  const QColor fg = tones_detail::hex(row.darkForeground);
  // For blue, #8FB4FF over #1A1A1A: red is 143 x 0.18 + 26 x 0.82 = 47.06, and the whole colour
  // comes to #2F3643.
  return {blendOver(fg, 0.18, tones_detail::hex("#1A1A1A")), fg};
}

V3PillStyle::Look V3PillStyle::look(const AppTheme &theme, Value style) {
  using tones_detail::hex;
  const bool dark = theme.isDark();
  Look l;
  switch (style) {
    case solid:
      // The look carries only a flag for the gradient, not its colours, so the view that draws the
      // pill has to paint it.
      l.background = Qt::transparent;
      l.gradient = true;
      l.text = hex("#FFFFFF");
      l.shadow = BoxShadow{QColor(0x4D, 0x6B, 0xFE, 0x52), QPointF(0, 5), 14};
      break;
    case outline:
      l.background = hex(dark ? "#1A1A1A" : "#FFFFFF");
      l.text = hex("#33373F");
      l.borderWidth = 1.3;
      l.border = hex("#D9DCE3");
      break;
    case ghost:
      l.background = hex("#F0F1F3");
      l.text = hex("#33373F");
      break;
    case brand:
      l.background = hex(dark ? "#1C2C48" : "#EEF1FF");
      l.text = hex(dark ? "#9CC0FF" : "#3B5BDB");
      break;
    case onBrand:
      l.background = hex("#FFFFFF");
      l.text = hex("#3B5BDB");
      break;
    case danger:
      l.background = hex("#FDECEC");
      l.text = hex("#D92D20");
      break;
  }
  return l;
}

ToneColors V3ChipTone::colors(const AppTheme &theme, Value tone) {
  using tones_detail::hex;
  switch (tone) {
    case gray:
      return {hex("#F0F1F3"), hex("#6B7280")};
    case green:
      return {hex("#E7F6EE"), hex("#0E9F6E")};
    case danger:
      return {hex("#FDECEC"), hex("#D92D20")};
    case brand:
      return theme.isDark() ? ToneColors{hex("#1C2C48"), hex("#9CC0FF")} : ToneColors{hex("#EEF1FF"), hex("#3B5BDB")};
  }
  // Reached only by a value outside the enum; both colours are then invalid.
  return {};
}

QColor V3Tone::background(Value tone) { return tones_detail::hex(tones_detail::kV3Tones[tone].first); }
QColor V3Tone::foreground(Value tone) { return tones_detail::hex(tones_detail::kV3Tones[tone].second); }

// The end points are rect's own corners, so pass the rectangle being painted, in the painter's
// coordinates.
QLinearGradient brandGradient(const QRectF &rect) {
  QLinearGradient g(rect.topLeft(), rect.bottomRight());
  g.setColorAt(0, tones_detail::hex("#4D6BFE"));
  g.setColorAt(1, tones_detail::hex("#6E86FF"));
  return g;
}

// Each channel is rounded to the nearest integer. The alpha of both colours is ignored and the
// result is opaque; opacity must lie in 0 to 1 to keep the channels within 0 to 255.
QColor blendOver(const QColor &fg, qreal opacity, const QColor &bg) {
  auto mix = [opacity](int f, int b) { return static_cast<int>(std::lround(f * opacity + b * (1.0 - opacity))); };
  return QColor(mix(fg.red(), bg.red()), mix(fg.green(), bg.green()), mix(fg.blue(), bg.blue()));
}

}  // namespace ovra

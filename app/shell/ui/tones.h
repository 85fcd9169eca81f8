#pragma once

// The five closed tone sets. Pages name a tone; the set fixes the colours for the active brightness.

#include <QColor>
#include <QLinearGradient>

#include <array>
#include <optional>

#include "app/shell/ui/theme.h"

namespace ovra {

// An immutable pair: background, then foreground.
struct ToneColors {
  QColor background;
  QColor foreground;
  bool operator==(const ToneColors &o) const { return background == o.background && foreground == o.foreground; }
};

// The state of an item with a lifecycle (status labels, pills and bars). One colour, no background.
struct StatusTone {
  enum Value { inProgress, settled, needsAction, failed, neutral };
  static constexpr std::array<Value, 5> values{inProgress, settled, needsAction, failed, neutral};
  static QColor color(const AppTheme &theme, Value tone);
};

// Colour families of tinted icon tiles.
struct IconTone {
  enum Value { blue, teal, green, amber, purple, red, slate };
  static constexpr std::array<Value, 7> values{blue, teal, green, amber, purple, red, slate};
  // Dark theme: the dark foreground, and as background that foreground at 18 % over #1A1A1A (opaque).
  static ToneColors colors(const AppTheme &theme, Value tone);
};

// The look of a pill button.
struct V3PillStyle {
  enum Value { solid, outline, ghost, brand, onBrand, danger };
  static constexpr std::array<Value, 6> values{solid, outline, ghost, brand, onBrand, danger};

  struct Look {
    QColor background;  // transparent where the style paints the brand gradient
    bool gradient = false;
    QColor text;
    qreal borderWidth = 0;
    QColor border;
    std::optional<BoxShadow> shadow;  // only while the button is enabled
  };
  static Look look(const AppTheme &theme, Value style);
};

// The tone of a small status chip: background and text.
struct V3ChipTone {
  enum Value { gray, green, danger, brand };
  static constexpr std::array<Value, 4> values{gray, green, danger, brand};
  static ToneColors colors(const AppTheme &theme, Value tone);
};

// The tint of a tone icon tile; the same in both themes.
struct V3Tone {
  enum Value { blue, purple, orange, teal, green, gray };
  static constexpr std::array<Value, 6> values{blue, purple, orange, teal, green, gray};
  static QColor background(Value tone);
  static QColor foreground(Value tone);
};

// The brand gradient: #4D6BFE at the top-left corner to #6E86FF at the bottom-right corner of rect.
QLinearGradient brandGradient(const QRectF &rect);

// Source-over composite of fg at the given opacity onto an opaque bg.
QColor blendOver(const QColor &fg, qreal opacity, const QColor &bg);

}  // namespace ovra

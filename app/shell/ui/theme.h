#pragma once

// The app theme: one table of colour roles, text styles, radii and spacings. The style sheet and every
// custom-painted view of the kit read their values from here, never from literals of their own.

#include <QColor>
#include <QFont>
#include <QPointF>

class QWidget;

namespace ovra {

enum class Brightness { light, dark };

// Colour roles of the theme. Every colour is opaque.
struct ColorRoles {
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor tertiary;
    QColor onTertiary;
    QColor tertiaryContainer;
    QColor onTertiaryContainer;
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;
    QColor surface;
    QColor onSurface;
    QColor surfaceContainerLowest;
    QColor surfaceContainerLow;
    QColor surfaceContainer;
    QColor surfaceContainerHigh;
    QColor surfaceContainerHighest;
    QColor onSurfaceVariant;
    QColor outline;
    QColor outlineVariant;
    QColor inverseSurface;
    QColor onInverseSurface;
    QColor inversePrimary;
};

// A text style in logical pixels. lineHeight is a multiple of the size; 0 keeps the font's own.
struct TextStyle {
    qreal size = 14;
    int weight = 400;
    qreal lineHeight = 0;
    QColor color;  // invalid = the colour of the view that uses it

    TextStyle withSize(qreal s) const { TextStyle t = *this; t.size = s; return t; }
    TextStyle withWeight(int w) const { TextStyle t = *this; t.weight = w; return t; }
    TextStyle withColor(const QColor& c) const { TextStyle t = *this; t.color = c; return t; }
    TextStyle withLineHeight(qreal h) const { TextStyle t = *this; t.lineHeight = h; return t; }
    QFont font() const;
    // Height of one line in logical pixels (the line height when set, else the font's).
    qreal lineHeightPx() const;
};

// The standard type scale the components name.
struct TextTheme {
    TextStyle titleMedium;
    TextStyle bodyMedium;
    TextStyle bodySmall;
    TextStyle labelLarge;
    TextStyle labelMedium;
    TextStyle labelSmall;
};

struct BoxShadow {
    QColor color;
    QPointF offset;
    qreal blur = 0;
};

// Colours the kit uses beside the theme's roles.
struct KitColors {
    QColor cardSurface;
    QColor cardBorder;
    BoxShadow raisedCardShadow;
    BoxShadow plainCardShadow;
    QColor appBarButton;
    QColor selectedChip;
    QColor progressStart;
    QColor progressEnd;
    BoxShadow tabsThumbShadow;
    QColor tabsUnselectedLabel;
    QColor chipSelected;        // selected count chip: background, border
    QColor chipSelectedLabel;
};

// Sizes that carry meaning across the component styles.
struct ThemeMetrics {
    static constexpr int appBarIconSize = 22;
    static constexpr int drawerWidth = 288;
    static constexpr int cardRadius = 16;
    static constexpr int plainCardRadius = 20;
    static constexpr qreal dividerThickness = 0.75;
    static constexpr int listRowRadius = 12;
    static constexpr int fieldRadius = 16;
    static constexpr int fieldPaddingH = 16;
    static constexpr int fieldPaddingV = 14;
    static constexpr int chipPaddingH = 10;
    static constexpr int chipPaddingV = 4;
    static constexpr int buttonPaddingH = 20;
    static constexpr int buttonPaddingV = 14;
    static constexpr int textButtonRadius = 12;
    static constexpr int progressMinHeight = 8;
    static constexpr int menuRadius = 12;
    static constexpr int dialogRadius = 16;
    static constexpr int sheetTopRadius = 20;
    static constexpr int snackBarRadius = 12;
    static constexpr int narrowBreakpoint = 980;
};

class AppTheme {
public:
    Brightness brightness = Brightness::light;
    ColorRoles colors;
    QColor pageBackground;
    QColor drawerBackground;
    QColor divider;
    QColor switchTrackOn;
    TextTheme text;
    KitColors kit;

    bool isDark() const { return brightness == Brightness::dark; }

    // Built once per brightness on first use and kept for the process.
    static const AppTheme& build(Brightness brightness);
};

const AppTheme& lightTheme();
const AppTheme& darkTheme();

// The theme a view is drawn with: the brightness set on the view or its nearest ancestor, else light.
// The app always shows the light theme; the dark one is reachable for previews and tests.
const AppTheme& themeOf(const QWidget* widget);
void setThemeBrightness(QWidget* widget, Brightness brightness);

// The font family of all text. Named explicitly: the generic CJK fallback picks the Japanese variant.
inline constexpr const char* kAppFontFamily = "Noto Sans CJK SC";

// Fine print and captions: body small, on surface variant, size 10, line height 1.3.
struct AppTextStyles {
    static TextStyle tiny(const AppTheme& theme);
};

}  // namespace ovra

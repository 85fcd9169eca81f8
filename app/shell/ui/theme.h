#pragma once

// The app theme: one table of colour roles, text styles, radii and spacings. The style sheet and every
// custom-painted view of the kit read their values from here, never from literals of their own.

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>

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

  TextStyle withSize(qreal s) const {
    TextStyle t = *this;
    t.size = s;
    return t;
  }
  TextStyle withWeight(int w) const {
    TextStyle t = *this;
    t.weight = w;
    return t;
  }
  TextStyle withColor(const QColor &c) const {
    TextStyle t = *this;
    t.color = c;
    return t;
  }
  TextStyle withLineHeight(qreal h) const {
    TextStyle t = *this;
    t.lineHeight = h;
    return t;
  }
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
  QColor chipSelected;  // selected count chip: background, border
  QColor chipSelectedLabel;
  QColor onBrand;         // text and icons on the brand gradient and on filled accents
  QColor brand;           // the brand's blue in both themes (primary turns white in the dark one): glows, accents
  QColor neutralDivider;  // a grey hairline that reads on both themes
  QColor neutralDividerFaint;
  QColor checkRing;  // round check buttons: the ring, then the checked fill
  QColor checkFill;
};

// The rewards centre's colours: gold for crystals, rewards and chests, indigo for the brand's accents.
struct RewardColors {
  QColor gold;             // reward amounts, chest lines, the gold rights icon
  QColor goldFill;         // the gold rights pill
  QColor gem;              // gem icons beside prices and rewards
  QColor gemFill;          // the circle behind the reward gem
  QColor goldInk;          // text on the gold banner
  QColor goldBannerStart;  // the full-attendance banner, top to bottom
  QColor goldBannerEnd;
  QColor burstStart;  // the crystal amount badge of a reward notice, left to right
  QColor burstEnd;
  QColor credit;        // a positive line of the crystal records
  QColor indigo;        // the brand accent of check-in, ads and badges
  QColor indigoSoft;    // tinted cells and circles behind indigo
  QColor indigoOnSoft;  // indigo text on indigoSoft
  QColor indigoChip;    // the current ad's chip
  QColor onBrand;       // text and icons on the brand gradient
  QColor noticeCard;    // the reward notice's card
  QColor level;         // the level badge's text
};

// The invite poster: a fixed artwork, saved as an image and shared, so the same in both themes.
struct PosterColors {
  QColor paper;
  QColor ink;  // headings and the QR code's modules
  QColor grey;
  QColor lightGrey;
  QColor bandStart;  // the brand band, top-left to bottom-right
  QColor bandEnd;
  QColor bandInk;
  QColor border;      // the poster's edge
  QColor cardBorder;  // the code card's edge
};

// The membership pass: a blue gradient card with white ink.
struct PassColors {
  QColor gradientStart;
  QColor gradientEnd;
  QColor ink;
  QColor glow;       // the status dot and its halo
  QColor tile;       // figure tiles
  QColor ringOuter;  // the decorative rings
  QColor ringInner;
  QColor editPill;  // the account header's edit pill (light indigo wash)
};

// The capacity state pills: text, then fill.
struct CapacityColors {
  QColor syncing;
  QColor syncingFill;
  QColor full;
  QColor fullFill;
  QColor low;
  QColor lowFill;
  QColor ample;
  QColor ampleFill;
  QColor accent;  // the usage ring and the capacity figures
};

// The player draws white ink and black shades over the video; the same in both themes.
struct OverlayColors {
  QColor backdrop;    // behind the video
  QColor ink;         // text and icons
  QColor inkMuted;    // secondary text
  QColor inkDimmed;   // hints over a dimmed video
  QColor inkFaint;    // disabled text
  QColor buttonRing;  // round buttons
  QColor pillRing;    // the subtitle pill button
  QColor chipRing;    // subtitle panel chips
  QColor track;       // the preview card's bar track
  QColor trackFaint;  // the AI row's progress track
  QColor divider;
  QColor shadeEdge;  // the bars' shade at their outer edge, fading to clear
  QColor buttonFill;
  QColor badge;       // the buffering pill
  QColor captionBox;  // the text box the video view shows over a blank frame
  QColor generatingBadge;
  QColor previewCard;
  QColor scrim;   // behind the player's sheets
  QColor sheet;   // the player's sheets
  QColor accent;  // the subtitle panel's primary chip (the brand blue: white would vanish here)
  QColor error;
};

// Views of the shell beside the kit: the navigation rail, the drawer's scrim, the menu badge.
struct ShellColors {
  QColor navigationLabel;
  QColor navigationSelectedIcon;
  QColor statusGood;  // "allowed", "up to date": the same green in both themes
  QColor noticeShadow;
  QColor drawerScrim;
  QColor badgeDot;
  QColor splash;           // the boot screen, before the theme is applied
  QColor linkPanelBorder;  // the home page's default link field: its edge, then its text
  QColor linkPanelText;
  QColor modalBarrier;  // behind a sheet or dialog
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
  // Radii of the features' small tinted frames, drawn through style sheets.
  static constexpr int dotRadius = 3;              // six-pixel status dots
  static constexpr int iconSquareRadius = 8;       // tinted squares behind an icon
  static constexpr int chipRadius = 10;            // state chips and small filled buttons
  static constexpr int smallPillRadius = 11;       // 22-pixel pills and badges
  static constexpr int pillRadius = 12;            // tinted pills, notes and tiles
  static constexpr int tileRadius = 14;            // figure tiles and tinted cards inside a card
  static constexpr int actionButtonRadius = 18;    // filled action buttons of dialogs and notices
  static constexpr int outlinedButtonRadius = 14;  // the outlined and filled buttons of a confirmation card
  static constexpr int dragHandleRadius = 2;       // the 4-pixel drag handle of a sheet
  static constexpr int linkPanelRadius = 18;       // the home page's link field
  static constexpr int noticeRadius = 24;          // the centred notice card
  // Border widths and paddings of the style sheets.
  static constexpr int hairline = 1;              // the edge of a tinted tile or card
  static constexpr int checkRingWidth = 2;        // the ring of a round check button
  static constexpr int actionButtonPaddingV = 8;  // filled action buttons of dialogs (with actionButtonRadius)
  static constexpr int actionButtonPaddingH = 18;
  static constexpr int dialogTextButtonPaddingH = 14;  // the flat cancel button beside them
  static constexpr int inlineButtonPaddingV = 4;       // a text button inside a card's line
  static constexpr int inlineButtonPaddingH = 8;
  static constexpr int badgePaddingV = 3;  // a one-line pill of text over the video
  static constexpr int badgePaddingH = 12;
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
  RewardColors reward;
  PassColors pass;
  PosterColors poster;
  CapacityColors capacity;
  OverlayColors overlay;
  ShellColors shell;

  bool isDark() const { return brightness == Brightness::dark; }

  // Built once per brightness on first use and kept for the process.
  static const AppTheme &build(Brightness brightness);
};

const AppTheme &lightTheme();
const AppTheme &darkTheme();

// The theme of the app as a whole: what themeOf gives a view outside any subtree with a brightness of
// its own. Read it for what does not depend on the brightness (text styles, metrics) and where no view is
// at hand; a view's colours come from themeOf(view), so that a dark subtree paints dark.
const AppTheme &appTheme();

// The theme a view is drawn with: the brightness set on the view or its nearest ancestor, else the app's.
// The app always shows the light theme; the dark one is reachable for previews and tests.
const AppTheme &themeOf(const QWidget *widget);

// A colour in style-sheet form, alpha included: rgba(r,g,b,a) with a from 0 to 255.
QString cssColor(const QColor &color);
void setThemeBrightness(QWidget *widget, Brightness brightness);

// The font family of all text. Named explicitly: the generic CJK fallback picks the Japanese variant.
inline constexpr const char *kAppFontFamily = "Noto Sans CJK SC";

// Fine print and captions: body small, on surface variant, size 10, line height 1.3.
struct AppTextStyles {
  static TextStyle tiny(const AppTheme &theme);
};

}  // namespace ovra

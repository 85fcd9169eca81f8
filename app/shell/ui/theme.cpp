/*
 * Builds the light and dark themes from fixed colour tables and finds which one applies to a
 * widget. A brightness stored as a property on a widget covers its whole subtree, because themeOf
 * walks up the parents until it meets one. setThemeBrightness writes that property and also sets
 * the palette and style sheet that Qt's own widgets use. Both themes are built once and handed out
 * by reference.
 */
#include "app/shell/ui/theme.h"

#include "app/shell/ui/app_style.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>

namespace ovra {

namespace theme_detail {

// Written by setThemeBrightness and read by themeOf; the two must agree on the name and on the
// value being an int.
constexpr const char *kBrightnessProperty = "ovraBrightness";

QColor hex(const char *text) { return QColor(QString::fromLatin1(text)); }

// The alpha runs from 0 to 255, so 0x0D is 13, about 5 %.
QColor withAlpha(const char *text, int alpha) {
  QColor c = hex(text);
  c.setAlpha(alpha);
  return c;
}

// Every role must be assigned here and in darkRoles; a role added to one table alone would leave
// the other theme without its colour.
ColorRoles lightRoles() {
  ColorRoles c;
  c.primary = hex("#4D6BFE");
  c.onPrimary = hex("#FFFFFF");
  c.primaryContainer = hex("#EEF1FF");
  c.onPrimaryContainer = hex("#3B5BDB");
  c.secondary = hex("#0E9F6E");
  c.onSecondary = hex("#FFFFFF");
  c.secondaryContainer = hex("#E7F6EE");
  c.onSecondaryContainer = hex("#0B7A55");
  c.tertiary = hex("#B45309");
  c.onTertiary = hex("#FFFFFF");
  c.tertiaryContainer = hex("#FCE8CE");
  c.onTertiaryContainer = hex("#5C2C00");
  c.error = hex("#D92D20");
  c.onError = hex("#FFFFFF");
  c.errorContainer = hex("#FEE4E2");
  c.onErrorContainer = hex("#7A271A");
  c.surface = hex("#FFFFFF");
  c.onSurface = hex("#15171C");
  c.surfaceContainerLowest = hex("#FFFFFF");
  c.surfaceContainerLow = hex("#FAFBFC");
  c.surfaceContainer = hex("#F4F5F7");
  c.surfaceContainerHigh = hex("#F0F1F3");
  c.surfaceContainerHighest = hex("#E9EBF0");
  c.onSurfaceVariant = hex("#8A9099");
  c.outline = hex("#D9DCE3");
  c.outlineVariant = hex("#ECEDF0");
  c.inverseSurface = hex("#0D0D0D");
  c.onInverseSurface = hex("#F5F5F5");
  c.inversePrimary = hex("#B4B4B4");
  return c;
}

ColorRoles darkRoles() {
  ColorRoles c;
  // Primary is white in this theme, so whatever is drawn on it needs the near-black onPrimary.
  // Code that assumes white text on primary works in the light theme alone.
  c.primary = hex("#FFFFFF");
  c.onPrimary = hex("#0D0D0D");
  c.primaryContainer = hex("#303030");
  c.onPrimaryContainer = hex("#ECECEC");
  c.secondary = hex("#19B892");
  c.onSecondary = hex("#00251C");
  c.secondaryContainer = hex("#2F2F2F");
  c.onSecondaryContainer = hex("#ECECEC");
  c.tertiary = hex("#E0A458");
  c.onTertiary = hex("#3A1F00");
  c.tertiaryContainer = hex("#3A2A0F");
  c.onTertiaryContainer = hex("#FFDDB0");
  c.error = hex("#FF6B6B");
  c.onError = hex("#3A0909");
  c.errorContainer = hex("#4A1D1D");
  c.onErrorContainer = hex("#FFDAD6");
  c.surface = hex("#212121");
  c.onSurface = hex("#ECECEC");
  c.surfaceContainerLowest = hex("#171717");
  c.surfaceContainerLow = hex("#1A1A1A");
  c.surfaceContainer = hex("#262626");
  c.surfaceContainerHigh = hex("#2F2F2F");
  c.surfaceContainerHighest = hex("#383838");
  c.onSurfaceVariant = hex("#B4B4B4");
  c.outline = hex("#8E8E8E");
  c.outlineVariant = hex("#2A2A2A");
  c.inverseSurface = hex("#ECECEC");
  c.onInverseSurface = hex("#0D0D0D");
  c.inversePrimary = hex("#0D0D0D");
  return c;
}

// The standard type scale (sizes in logical pixels).
TextTheme typeScale() {
  TextTheme t;
  // The values are size, weight and line height as a multiple of the size, so this style has lines
  // of 16 × 1.5 = 24 px.
  t.titleMedium = TextStyle{16, 500, 1.5, {}};
  t.bodyMedium = TextStyle{14, 400, 1.43, {}};
  t.bodySmall = TextStyle{12, 400, 1.33, {}};
  t.labelLarge = TextStyle{14, 500, 1.43, {}};
  t.labelMedium = TextStyle{12, 500, 1.33, {}};
  t.labelSmall = TextStyle{11, 500, 1.45, {}};
  return t;
}

// Entries without a choice on dark are shared by both themes; changing one of them changes both.
KitColors kitColors(bool dark) {
  KitColors k;
  k.cardSurface = hex(dark ? "#1A1A1A" : "#FFFFFF");
  k.cardBorder = hex(dark ? "#2A2A2A" : "#ECEDF0");
  k.raisedCardShadow = BoxShadow{withAlpha("#101828", 0x0D), QPointF(0, 2), 10};
  // The dark theme needs a much stronger shadow to show on its dark surfaces: alpha 0x42 is 66 of
  // 255, against 10 in the light theme.
  k.plainCardShadow = dark ? BoxShadow{withAlpha("#000000", 0x42), QPointF(0, 4), 16}
                           : BoxShadow{withAlpha("#1F2A44", 0x0A), QPointF(0, 4), 16};
  k.appBarButton = hex(dark ? "#1A1A1A" : "#FFFFFF");
  k.selectedChip = hex(dark ? "#6E86FF" : "#4D6BFE");
  k.progressStart = hex("#4D6BFE");
  k.progressEnd = hex("#7D93FF");
  k.tabsThumbShadow = BoxShadow{withAlpha("#4D6BFE", 0x2E), QPointF(0, 2), 9};
  k.tabsUnselectedLabel = hex("#7A818B");
  k.chipSelected = hex(dark ? "#ECECEC" : "#0D0D0D");
  k.chipSelectedLabel = hex(dark ? "#0D0D0D" : "#FFFFFF");
  k.onBrand = hex("#FFFFFF");
  k.brand = hex("#4D6BFE");
  // A half-transparent mid grey stands out on light and dark backgrounds alike, so one value
  // serves both themes.
  k.neutralDivider = QColor(128, 128, 128, 60);
  k.neutralDividerFaint = QColor(128, 128, 128, 40);
  k.checkRing = hex("#B8BEC9");
  k.checkFill = hex("#3B6CF6");
  return k;
}

QColor rgba(int r, int g, int b, int a = 255) { return QColor(r, g, b, a); }

// The indigo tints and the notice card follow the theme; the other colours are the same in both.
RewardColors rewardColors(bool dark) {
  RewardColors r;
  r.gold = hex("#B7791F");
  r.goldFill = hex("#FFF3D6");
  r.gem = hex("#D98E04");
  r.gemFill = hex("#FFF1D6");
  r.goldInk = hex("#5C3B0B");
  r.goldBannerStart = hex("#FFF4DC");
  r.goldBannerEnd = hex("#FFE2B0");
  r.burstStart = hex("#F5A623");
  r.burstEnd = hex("#F76B1C");
  r.credit = hex("#16A34A");
  r.indigo = hex("#4D6BFE");
  r.indigoSoft = hex(dark ? "#232D5C" : "#E8EDFF");
  r.indigoOnSoft = hex(dark ? "#9DB0FF" : "#4D6BFE");
  r.indigoChip = hex(dark ? "#232D5C" : "#EEF1FF");
  r.onBrand = hex("#FFFFFF");
  r.noticeCard = hex(dark ? "#1C1C1E" : "#FFFFFF");
  r.level = hex("#FFFFFF");
  return r;
}

// Takes no brightness, so a poster looks the same whichever theme is active.
PosterColors posterColors() {
  PosterColors p;
  p.paper = hex("#FFFFFF");
  p.ink = hex("#14213D");
  p.grey = hex("#6B768A");
  p.lightGrey = hex("#9AA4B5");
  p.bandStart = hex("#4D6BFE");
  p.bandEnd = hex("#6E86FF");
  p.bandInk = hex("#FFFFFF");
  p.border = hex("#E4EAF4");
  p.cardBorder = hex("#DCE7F7");
  return p;
}

PassColors passColors() {
  PassColors p;
  p.gradientStart = hex("#2F4BE0");
  p.gradientEnd = hex("#5B8DFF");
  p.ink = hex("#FFFFFF");
  p.glow = hex("#9EF7E8");
  // White at 35 of 255, about 14 %, lets the gradient behind it show through.
  p.tile = rgba(255, 255, 255, 35);
  p.ringOuter = rgba(255, 255, 255, 30);
  p.ringInner = rgba(255, 255, 255, 20);
  p.editPill = rgba(77, 107, 254, 25);
  return p;
}

CapacityColors capacityColors(bool dark) {
  CapacityColors c;
  c.syncing = hex("#6B7280");
  c.syncingFill = hex("#F0F1F3");
  c.full = hex("#B42318");
  c.fullFill = hex("#FDECEC");
  c.low = hex("#9A6700");
  c.lowFill = hex("#FFF4D6");
  c.ample = hex("#415CE8");
  c.ampleFill = hex("#EEF2FF");
  // The one entry here that follows the theme; the state colours and their fills are fixed pairs.
  c.accent = hex(dark ? "#6E86FF" : "#4D6BFE");
  return c;
}

// White ink and black shades of varying alpha, the same in both themes. An alpha of 178 is about
// 70 %, one of 30 about 12 %.
OverlayColors overlayColors() {
  OverlayColors o;
  o.backdrop = rgba(0, 0, 0);
  o.ink = rgba(255, 255, 255);
  o.inkMuted = rgba(255, 255, 255, 160);
  o.inkDimmed = rgba(255, 255, 255, 170);
  o.inkFaint = rgba(255, 255, 255, 90);
  o.buttonRing = rgba(255, 255, 255, 178);
  o.pillRing = rgba(255, 255, 255, 128);
  o.chipRing = rgba(255, 255, 255, 110);
  o.track = rgba(255, 255, 255, 64);
  o.trackFaint = rgba(255, 255, 255, 30);
  o.divider = rgba(255, 255, 255, 36);
  o.shadeEdge = rgba(0, 0, 0, 178);
  o.buttonFill = rgba(0, 0, 0, 97);
  o.badge = rgba(0, 0, 0, 138);
  o.captionBox = rgba(0, 0, 0, 170);
  o.generatingBadge = rgba(0, 0, 0, 150);
  o.previewCard = rgba(0, 0, 0, 184);
  o.scrim = rgba(0, 0, 0, 140);
  o.sheet = rgba(28, 28, 30);
  o.accent = hex("#4D6BFE");
  o.error = hex("#FF6B6B");
  return o;
}

// Takes the finished roles because two dark entries are copied from them; the light theme uses
// fixed colours there.
ShellColors shellColors(bool dark, const ColorRoles &roles) {
  ShellColors s;
  s.navigationLabel = dark ? roles.onSurface : hex("#3A3F48");
  s.navigationSelectedIcon = dark ? roles.onPrimaryContainer : hex("#4D6BFE");
  s.statusGood = hex("#0E9F6E");
  s.noticeShadow = rgba(0x10, 0x18, 0x28, 36);
  s.drawerScrim = rgba(0, 0, 0, 0x52);
  s.badgeDot = hex("#FF5A5F");
  s.splash = hex("#FFFFFF");
  s.linkPanelBorder = hex("#E3E6EE");
  s.linkPanelText = hex("#1A1C23");
  s.modalBarrier = rgba(12, 14, 20, 112);
  return s;
}

AppTheme make(Brightness brightness) {
  const bool dark = brightness == Brightness::dark;
  AppTheme t;
  t.brightness = brightness;
  // Must come before the drawer background and the shell colours, which read t.colors.
  t.colors = dark ? darkRoles() : lightRoles();
  t.pageBackground = hex(dark ? "#0F0F0F" : "#F4F5F7");
  t.drawerBackground = dark ? t.colors.surfaceContainerLow : hex("#F4F5F7");
  t.divider = hex(dark ? "#232323" : "#F2F3F6");
  t.switchTrackOn = hex(dark ? "#6E86FF" : "#4D6BFE");
  t.text = typeScale();
  t.kit = kitColors(dark);
  t.reward = rewardColors(dark);
  t.pass = passColors();
  t.poster = posterColors();
  t.capacity = capacityColors(dark);
  t.overlay = overlayColors();
  t.shell = shellColors(dark, t.colors);
  return t;
}

qreal logicalDpi() {
  if (auto *screen = QGuiApplication::primaryScreen()) return screen->logicalDotsPerInchY();
  // Without a screen, 96 dpi makes one point equal 4/3 px.
  return 96.0;
}

}  // namespace theme_detail

QFont TextStyle::font() const {
  QFont f(QString::fromLatin1(kAppFontFamily));
  // Point sizes keep the fractional logical sizes (12.5, 11.5) that pixel sizes would round away.
  f.setPointSizeF(size * 72.0 / theme_detail::logicalDpi());
  // The numeric weights, such as 400 and 700, are passed on unchanged as Qt's weight values.
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

qreal TextStyle::lineHeightPx() const {
  // A line height of zero or less means none was set, and the font's own height is used instead.
  if (lineHeight > 0) return size * lineHeight;
  return QFontMetricsF(font()).height();
}

const AppTheme &AppTheme::build(Brightness brightness) {
  // Function statics are initialised once, on the first call, even if several threads arrive
  // together. The returned references stay valid until the program shuts down, so callers may hold
  // on to them.
  static const AppTheme light = theme_detail::make(Brightness::light);
  static const AppTheme dark = theme_detail::make(Brightness::dark);
  return brightness == Brightness::dark ? dark : light;
}

const AppTheme &lightTheme() { return AppTheme::build(Brightness::light); }
const AppTheme &darkTheme() { return AppTheme::build(Brightness::dark); }
// The default for widgets without a brightness of their own or from a parent.
const AppTheme &appTheme() { return lightTheme(); }

QString cssColor(const QColor &color) {
  // The style sheet reads an alpha of 0 or 1 as a fraction of one; 1 of 255 is written as that fraction.
  const QString alpha = color.alpha() == 1 ? QStringLiteral("0.004") : QString::number(color.alpha());
  // The alpha is written on the 0 to 255 scale, so #4D6BFE with alpha 46 becomes
  // rgba(77,107,254,46).
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

const AppTheme &themeOf(const QWidget *widget) {
  // Starts at the widget itself, so the nearest setting wins: a dark panel inside a light page is
  // dark, and so are its children. A null widget skips the loop and gets the default theme.
  for (const QWidget *w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(theme_detail::kBrightnessProperty);
    if (v.isValid()) return AppTheme::build(static_cast<Brightness>(v.toInt()));
  }
  return appTheme();
}

void setThemeBrightness(QWidget *widget, Brightness brightness) {
  // Stored before the palette and sheet are set, so that anything repainted as a result already
  // finds the new brightness. The widget must not be null.
  widget->setProperty(theme_detail::kBrightnessProperty, static_cast<int>(brightness));
  // Widgets we paint ourselves read the property above; Qt's own widgets (buttons, fields, check
  // boxes) take their colours from the palette and the style sheet, which the application holds in the
  // light theme. A subtree in the other theme carries its own pair.
  constexpr const char *kOwnSheet = "ovraThemeSheet";
  if (brightness != Brightness::light) {
    const AppTheme &theme = AppTheme::build(brightness);
    widget->setPalette(buildPalette(theme));
    widget->setStyleSheet(buildStyleSheet(theme));
    // Records that the palette and sheet came from here, which the light branch checks before
    // clearing them.
    widget->setProperty(kOwnSheet, true);
  } else if (widget->property(kOwnSheet).toBool()) {
    // Reached just when an earlier call installed the pair, so a widget that was never switched
    // keeps a palette or sheet set elsewhere. The empty values let it inherit again.
    widget->setPalette(QPalette());
    widget->setStyleSheet(QString());
    widget->setProperty(kOwnSheet, false);
  }
  widget->update();
  // Setting a property does not repaint the descendants, although their themeOf result may have
  // changed. The search is recursive, so deeper levels are covered too.
  for (auto *child : widget->findChildren<QWidget *>()) child->update();
}

TextStyle AppTextStyles::tiny(const AppTheme &theme) {
  // Ten pixels with a line height of 1.3 gives lines of 13 px. The colour comes from the theme
  // passed in, so the style must be fetched again after a theme change.
  return theme.text.bodySmall.withSize(10).withLineHeight(1.3).withColor(theme.colors.onSurfaceVariant);
}

}  // namespace ovra

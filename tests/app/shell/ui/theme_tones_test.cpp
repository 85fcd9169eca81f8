// The theme's colour roles and the tone sets, checked against their tables for both brightnesses.

#include <gtest/gtest.h>

#include <QColor>
#include <QWidget>

#include "app/shell/ui/theme.h"
#include "app/shell/ui/tones.h"

namespace ovra {
namespace {

// Compares the colours the theme and tone lookups return with literal tables, for light and dark.
// This helper turns each table's hex text into a QColor; six digits give an opaque colour, so
// equality also demands full opacity. Most lookups take a theme and a tone, and the rows state
// both brightnesses even where they agree. The tone tables also check their row count against the
// tone list before looping, so a tone added without a row fails the test.
QColor c(const char *hex) { return QColor(QString::fromLatin1(hex)); }

// Pairs a role with a pointer to its member in ColorRoles, so one loop can read the same field
// from both themes. The name serves only to identify the row in a failure message.
struct RoleCase {
  const char *role;
  QColor ColorRoles::*member;
  const char *light;
  const char *dark;
};

// A role is checked only through its row here, so a new one needs a row with both colours.
TEST(ThemeTable, ColourRolesMatchTheirTable) {
  const RoleCase cases[] = {
      {"primary", &ColorRoles::primary, "#4D6BFE", "#FFFFFF"},
      {"onPrimary", &ColorRoles::onPrimary, "#FFFFFF", "#0D0D0D"},
      {"primaryContainer", &ColorRoles::primaryContainer, "#EEF1FF", "#303030"},
      {"onPrimaryContainer", &ColorRoles::onPrimaryContainer, "#3B5BDB", "#ECECEC"},
      {"secondary", &ColorRoles::secondary, "#0E9F6E", "#19B892"},
      {"onSecondary", &ColorRoles::onSecondary, "#FFFFFF", "#00251C"},
      {"secondaryContainer", &ColorRoles::secondaryContainer, "#E7F6EE", "#2F2F2F"},
      {"onSecondaryContainer", &ColorRoles::onSecondaryContainer, "#0B7A55", "#ECECEC"},
      {"tertiary", &ColorRoles::tertiary, "#B45309", "#E0A458"},
      {"onTertiary", &ColorRoles::onTertiary, "#FFFFFF", "#3A1F00"},
      {"tertiaryContainer", &ColorRoles::tertiaryContainer, "#FCE8CE", "#3A2A0F"},
      {"onTertiaryContainer", &ColorRoles::onTertiaryContainer, "#5C2C00", "#FFDDB0"},
      {"error", &ColorRoles::error, "#D92D20", "#FF6B6B"},
      {"onError", &ColorRoles::onError, "#FFFFFF", "#3A0909"},
      {"errorContainer", &ColorRoles::errorContainer, "#FEE4E2", "#4A1D1D"},
      {"onErrorContainer", &ColorRoles::onErrorContainer, "#7A271A", "#FFDAD6"},
      {"surface", &ColorRoles::surface, "#FFFFFF", "#212121"},
      {"onSurface", &ColorRoles::onSurface, "#15171C", "#ECECEC"},
      {"surfaceContainerLowest", &ColorRoles::surfaceContainerLowest, "#FFFFFF", "#171717"},
      {"surfaceContainerLow", &ColorRoles::surfaceContainerLow, "#FAFBFC", "#1A1A1A"},
      {"surfaceContainer", &ColorRoles::surfaceContainer, "#F4F5F7", "#262626"},
      {"surfaceContainerHigh", &ColorRoles::surfaceContainerHigh, "#F0F1F3", "#2F2F2F"},
      {"surfaceContainerHighest", &ColorRoles::surfaceContainerHighest, "#E9EBF0", "#383838"},
      {"onSurfaceVariant", &ColorRoles::onSurfaceVariant, "#8A9099", "#B4B4B4"},
      {"outline", &ColorRoles::outline, "#D9DCE3", "#8E8E8E"},
      {"outlineVariant", &ColorRoles::outlineVariant, "#ECEDF0", "#2A2A2A"},
      {"inverseSurface", &ColorRoles::inverseSurface, "#0D0D0D", "#ECECEC"},
      {"onInverseSurface", &ColorRoles::onInverseSurface, "#F5F5F5", "#0D0D0D"},
      {"inversePrimary", &ColorRoles::inversePrimary, "#B4B4B4", "#0D0D0D"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.role);
    EXPECT_EQ(lightTheme().colors.*k.member, c(k.light));
    EXPECT_EQ(darkTheme().colors.*k.member, c(k.dark));
    // The parentheses are needed because a member call binds tighter than .*, so without them
    // alpha() would be applied to the member pointer.
    EXPECT_EQ((lightTheme().colors.*k.member).alpha(), 255);
  }
  EXPECT_EQ(lightTheme().pageBackground, c("#F4F5F7"));
  EXPECT_EQ(darkTheme().pageBackground, c("#0F0F0F"));
  EXPECT_EQ(lightTheme().divider, c("#F2F3F6"));
  EXPECT_EQ(darkTheme().divider, c("#232323"));
  // Compared with the role instead of a hex value, so the drawer has to follow that role if its
  // dark colour changes.
  EXPECT_EQ(darkTheme().drawerBackground, darkTheme().colors.surfaceContainerLow);
  EXPECT_EQ(darkTheme().switchTrackOn, c("#6E86FF"));
}

// Comparing addresses shows that building a theme hands back the one shared object per brightness,
// so references to it can be kept. A null widget, or one with no brightness set on itself or a
// parent, gets the light theme.
TEST(ThemeTable, BuiltOncePerBrightnessAndUnsetViewsAreLight) {
  EXPECT_EQ(&AppTheme::build(Brightness::light), &lightTheme());
  EXPECT_EQ(&AppTheme::build(Brightness::dark), &darkTheme());
  EXPECT_EQ(&themeOf(nullptr), &lightTheme());
  QWidget outer;
  QWidget inner(&outer);
  EXPECT_FALSE(themeOf(&inner).isDark());
  // Set on the parent after the child has already been looked up as light. The child must now
  // report dark, so the lookup has to go through the parents afresh and an earlier answer must not
  // stick.
  setThemeBrightness(&outer, Brightness::dark);
  EXPECT_TRUE(themeOf(&inner).isDark());
}

// The text colour is the onSurfaceVariant role in both themes: #8A9099 in light and #B4B4B4 in
// dark.
TEST(ThemeTable, TinyTextStyle) {
  const TextStyle tiny = AppTextStyles::tiny(lightTheme());
  EXPECT_EQ(tiny.size, 10);
  EXPECT_DOUBLE_EQ(tiny.lineHeight, 1.3);
  EXPECT_EQ(tiny.color, c("#8A9099"));
  EXPECT_EQ(AppTextStyles::tiny(darkTheme()).color, c("#B4B4B4"));
}

// Each tone maps to a single colour per brightness. No dark value repeats its light one, so
// returning the light colour for a dark theme fails in every row.
TEST(Tones, StatusToneTable) {
  struct Case {
    StatusTone::Value tone;
    const char *light;
    const char *dark;
  } cases[] = {
      {StatusTone::inProgress, "#3B5BDB", "#8FB4FF"},  {StatusTone::settled, "#0E9F6E", "#C4C4C4"},
      {StatusTone::needsAction, "#8A5A12", "#E0A75E"}, {StatusTone::failed, "#D92D20", "#EE7A70"},
      {StatusTone::neutral, "#71717A", "#9A9A9A"},
  };
  // Stops the test at once if a tone was added or removed without changing the table.
  ASSERT_EQ(std::size(cases), StatusTone::values.size());
  for (const auto &k : cases) {
    SCOPED_TRACE(int(k.tone));
    EXPECT_EQ(StatusTone::color(lightTheme(), k.tone), c(k.light));
    EXPECT_EQ(StatusTone::color(darkTheme(), k.tone), c(k.dark));
  }
}

TEST(Tones, IconToneLightTableAndDarkBlend) {
  struct Case {
    IconTone::Value tone;
    const char *lightBg;
    const char *lightFg;
    const char *darkFg;
    const char *darkBg;  // dark fg at 18 % over #1A1A1A, rounded per channel
  } cases[] = {
      {IconTone::blue, "#E7EEFD", "#1D4ED8", "#8FB4FF", "#2F3643"},
      {IconTone::teal, "#E1F4F1", "#0F766E", "#5EEAD4", "#263F3B"},
      {IconTone::green, "#E6F5EA", "#15803D", "#86E3A5", "#2D3E33"},
      {IconTone::amber, "#FCF0DF", "#B45309", "#F0B463", "#413627"},
      {IconTone::purple, "#EFE9FE", "#6D28D9", "#C4B5FD", "#393643"},
      {IconTone::red, "#FCEAE7", "#B42318", "#EE7A70", "#402B29"},
      {IconTone::slate, "#EFEFF2", "#4B4B53", "#C4C4C4", "#393939"},
  };
  ASSERT_EQ(std::size(cases), IconTone::values.size());
  for (const auto &k : cases) {
    SCOPED_TRACE(int(k.tone));
    EXPECT_EQ(IconTone::colors(lightTheme(), k.tone), (ToneColors{c(k.lightBg), c(k.lightFg)}));
    const ToneColors dark = IconTone::colors(darkTheme(), k.tone);
    EXPECT_EQ(dark.foreground, c(k.darkFg));
    // The blend must already be mixed into an opaque colour, not left as a foreground at 18 %
    // alpha. The name compared next carries no alpha, so it could not tell the two apart.
    EXPECT_EQ(dark.background.alpha(), 255);
    // name() gives lower-case hex with 8 bits per channel, hence the upper-casing; finer
    // differences in the stored colour do not count.
    EXPECT_EQ(dark.background.name().toUpper(), QString::fromLatin1(k.darkBg));
  }
}

// Solid is the one style with a gradient and a shadow, and outline the one with a border. Between
// brightnesses, outline changes its background and brand changes both background and text; the
// other rows repeat their light values for dark.
TEST(Tones, PillStylesPerBrightness) {
  struct Case {
    V3PillStyle::Value style;
    const char *lightBg;  // nullptr: the brand gradient
    const char *darkBg;
    const char *lightText;
    const char *darkText;
    qreal border;
    bool shadow;
  } cases[] = {
      {V3PillStyle::solid, nullptr, nullptr, "#FFFFFF", "#FFFFFF", 0, true},
      {V3PillStyle::outline, "#FFFFFF", "#1A1A1A", "#33373F", "#33373F", 1.3, false},
      {V3PillStyle::ghost, "#F0F1F3", "#F0F1F3", "#33373F", "#33373F", 0, false},
      {V3PillStyle::brand, "#EEF1FF", "#1C2C48", "#3B5BDB", "#9CC0FF", 0, false},
      {V3PillStyle::onBrand, "#FFFFFF", "#FFFFFF", "#3B5BDB", "#3B5BDB", 0, false},
      {V3PillStyle::danger, "#FDECEC", "#FDECEC", "#D92D20", "#D92D20", 0, false},
  };
  ASSERT_EQ(std::size(cases), V3PillStyle::values.size());
  for (const auto &k : cases) {
    SCOPED_TRACE(int(k.style));
    const auto light = V3PillStyle::look(lightTheme(), k.style);
    const auto dark = V3PillStyle::look(darkTheme(), k.style);
    EXPECT_EQ(light.gradient, k.lightBg == nullptr);
    // A gradient style has no flat background to compare. Both background columns are read under
    // this one check, so a row must fill in both or leave both null.
    if (k.lightBg) {
      EXPECT_EQ(light.background, c(k.lightBg));
      EXPECT_EQ(dark.background, c(k.darkBg));
    }
    EXPECT_EQ(light.text, c(k.lightText));
    EXPECT_EQ(dark.text, c(k.darkText));
    EXPECT_DOUBLE_EQ(light.borderWidth, k.border);
    EXPECT_EQ(light.shadow.has_value(), k.shadow);
  }
  const auto solid = V3PillStyle::look(lightTheme(), V3PillStyle::solid);
  // The shadow is the light primary colour at alpha 0x52, which is 82 of 255 or about 32 %.
  EXPECT_EQ(solid.shadow->color, QColor(0x4D, 0x6B, 0xFE, 0x52));
  EXPECT_EQ(solid.shadow->offset, QPointF(0, 5));
  EXPECT_EQ(solid.shadow->blur, 14);
  EXPECT_EQ(V3PillStyle::look(lightTheme(), V3PillStyle::outline).border, c("#D9DCE3"));
  // Stops are ordered by position, so front and back are the gradient's two end colours.
  const QGradientStops stops = brandGradient(QRectF(0, 0, 10, 10)).stops();
  EXPECT_EQ(stops.front().second, c("#4D6BFE"));
  EXPECT_EQ(stops.back().second, c("#6E86FF"));
}

// The first three tones repeat their light pair in the dark columns, which pins down that they
// ignore the theme; brand alone has a separate dark pair.
TEST(Tones, ChipTonesOnlyBrandFollowsTheTheme) {
  struct Case {
    V3ChipTone::Value tone;
    const char *bg;
    const char *text;
    const char *darkBg;
    const char *darkText;
  } cases[] = {
      {V3ChipTone::gray, "#F0F1F3", "#6B7280", "#F0F1F3", "#6B7280"},
      {V3ChipTone::green, "#E7F6EE", "#0E9F6E", "#E7F6EE", "#0E9F6E"},
      {V3ChipTone::danger, "#FDECEC", "#D92D20", "#FDECEC", "#D92D20"},
      {V3ChipTone::brand, "#EEF1FF", "#3B5BDB", "#1C2C48", "#9CC0FF"},
  };
  ASSERT_EQ(std::size(cases), V3ChipTone::values.size());
  for (const auto &k : cases) {
    SCOPED_TRACE(int(k.tone));
    EXPECT_EQ(V3ChipTone::colors(lightTheme(), k.tone), (ToneColors{c(k.bg), c(k.text)}));
    EXPECT_EQ(V3ChipTone::colors(darkTheme(), k.tone), (ToneColors{c(k.darkBg), c(k.darkText)}));
  }
}

// These lookups take no theme at all, so one pair serves both brightnesses.
TEST(Tones, V3TonesAreFixedPairs) {
  struct Case {
    V3Tone::Value tone;
    const char *bg;
    const char *fg;
  } cases[] = {
      {V3Tone::blue, "#E9EDFF", "#4D6BFE"},   {V3Tone::purple, "#F2EAFF", "#8B5CF6"},
      {V3Tone::orange, "#FFEFE2", "#F79009"}, {V3Tone::teal, "#E2F5F6", "#0E9384"},
      {V3Tone::green, "#E7F6EE", "#0E9F6E"},  {V3Tone::gray, "#F1F2F5", "#6B7280"},
  };
  ASSERT_EQ(std::size(cases), V3Tone::values.size());
  for (const auto &k : cases) {
    SCOPED_TRACE(int(k.tone));
    EXPECT_EQ(V3Tone::background(k.tone), c(k.bg));
    EXPECT_EQ(V3Tone::foreground(k.tone), c(k.fg));
  }
}

// Shadow colours carry their strength in the fourth QColor argument: 0x0D is 13 of 255, about 5 %,
// and the dark plain card's 0x42 is 66, about 26 %. They are built from numbers because the hex
// helper is used here for opaque colours.
TEST(Tones, KitColoursPerBrightness) {
  // Holding references is fine because the themes are shared objects that outlive the test body.
  const KitColors &l = lightTheme().kit;
  const KitColors &d = darkTheme().kit;
  EXPECT_EQ(l.cardSurface, c("#FFFFFF"));
  EXPECT_EQ(d.cardSurface, c("#1A1A1A"));
  EXPECT_EQ(l.cardBorder, c("#ECEDF0"));
  EXPECT_EQ(d.cardBorder, c("#2A2A2A"));
  EXPECT_EQ(l.raisedCardShadow.color, QColor(0x10, 0x18, 0x28, 0x0D));
  EXPECT_EQ(l.raisedCardShadow.offset, QPointF(0, 2));
  EXPECT_EQ(l.raisedCardShadow.blur, 10);
  // The selected chip uses the brand gradient's two ends: its start colour in light and its end
  // colour in dark.
  EXPECT_EQ(l.selectedChip, c("#4D6BFE"));
  EXPECT_EQ(d.selectedChip, c("#6E86FF"));
  EXPECT_EQ(l.tabsThumbShadow.color, QColor(0x4D, 0x6B, 0xFE, 0x2E));
  EXPECT_EQ(d.tabsUnselectedLabel, c("#7A818B"));
  EXPECT_EQ(l.progressStart, c("#4D6BFE"));
  EXPECT_EQ(d.progressEnd, c("#7D93FF"));
  EXPECT_EQ(l.plainCardShadow.color, QColor(0x1F, 0x2A, 0x44, 0x0A));
  EXPECT_EQ(d.plainCardShadow.color, QColor(0, 0, 0, 0x42));
}

}  // namespace
}  // namespace ovra

// Reference sheets: every line icon the app names, and the tone sets in both themes.

#include <QGridLayout>
#include <QLabel>
#include <QPainter>

#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/tones.h"
#include "tools/gallery/flow_layout.h"
#include "tools/gallery/gallery_frame.h"
#include "tools/gallery/gallery_registry.h"

namespace ovra::gallery {

namespace reference_sheets {

// Builds two reference sheets and registers a factory for each. The icon sheet walks the app's own
// icon list, so a newly listed line icon appears without a change here. The tone sheet goes
// through the light and then the dark theme and turns each tone into a fixed-size swatch in a
// wrapping section. Colours come from the tone classes, but the captions come from local name
// tables that must be kept in step by hand.
QWidget *lineIconsSheet() {
  auto *frame = new GalleryFrame(QStringLiteral("图标 · 线性图标（on surface 着色）"));
  FlowLayout *flow = frame->addFlowSection(QStringLiteral("line set"));
  for (const auto &icon : knownAppIcons()) {
    // The list mixes brand and line icons; this sheet shows just the latter.
    if (icon.brand) continue;
    auto *cell = captioned(new AppIcon(icon, 22), icon.nameText());
    // One width for all cells keeps the columns aligned, however long the names are.
    cell->setFixedWidth(84);
    flow->addWidget(cell);
  }
  frame->body()->addStretch();
  return frame;
}

// A swatch: a filled rounded box with text in the foreground colour.
class Swatch : public QWidget {
 public:
  Swatch(const QString &text, QColor bg, QColor fg) : text_(text), bg_(std::move(bg)), fg_(std::move(fg)) {
    setFixedSize(118, 40);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(bg_);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    // Text gets 118 - 12 = 106 of the width and is elided beyond that. The style is taken from the
    // light theme even for dark swatches; only the colours vary by theme.
    drawElidedText(p, QRectF(rect()).adjusted(6, 0, -6, 0), text_, lightTheme().text.labelMedium.withWeight(700), fg_);
  }

 private:
  QString text_;
  QColor bg_;
  QColor fg_;
};

QWidget *tonesSheet() {
  auto *frame = new GalleryFrame(QStringLiteral("色调 · 浅色与深色"));
  // These three tables are indexed by the tone's value, so their order must follow the enums. A
  // new tone needs its name at the same position, or the loops would read past the end of the
  // table.
  static const char *statusNames[] = {"inProgress", "settled", "needsAction", "failed", "neutral"};
  static const char *iconNames[] = {"blue", "teal", "green", "amber", "purple", "red", "slate"};
  static const char *chipNames[] = {"gray", "green", "danger", "brand"};
  for (const AppTheme *theme : {&lightTheme(), &darkTheme()}) {
    const QString which = theme->isDark() ? QStringLiteral("dark") : QStringLiteral("light");
    // A status tone yields a single colour, used for the text, so the theme's card surface serves
    // as its background. The other sets bring their own background.
    const QColor base = theme->kit.cardSurface;
    FlowLayout *status = frame->addFlowSection(QStringLiteral("StatusTone · ") + which);
    for (auto tone : StatusTone::values)
      status->addWidget(new Swatch(QLatin1String(statusNames[tone]), base, StatusTone::color(*theme, tone)));
    FlowLayout *icon = frame->addFlowSection(QStringLiteral("IconTone · ") + which);
    for (auto tone : IconTone::values) {
      const ToneColors c = IconTone::colors(*theme, tone);
      icon->addWidget(new Swatch(QLatin1String(iconNames[tone]), c.background, c.foreground));
    }
    FlowLayout *chips = frame->addFlowSection(QStringLiteral("V3ChipTone · V3PillStyle · ") + which);
    for (auto tone : V3ChipTone::values) {
      const ToneColors c = V3ChipTone::colors(*theme, tone);
      chips->addWidget(new Swatch(QLatin1String(chipNames[tone]), c.background, c.foreground));
    }
    // Pill styles are listed by hand and join the chip section, so a new style has to be added
    // here and given a caption.
    for (auto style : {V3PillStyle::outline, V3PillStyle::brand}) {
      const auto look = V3PillStyle::look(*theme, style);
      chips->addWidget(
          new Swatch(style == V3PillStyle::outline ? QStringLiteral("pill outline") : QStringLiteral("pill brand"),
                     look.background, look.text));
    }
  }
  frame->body()->addStretch();
  return frame;
}

}  // namespace reference_sheets

OVRA_GALLERY_PAGE("icons_line", [] { return reference_sheets::lineIconsSheet(); });
OVRA_GALLERY_PAGE("tones", [] { return reference_sheets::tonesSheet(); });

}  // namespace ovra::gallery

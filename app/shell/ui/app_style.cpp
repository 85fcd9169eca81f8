/*
 * Carries the theme's colours and fonts into Qt's own widgets by two routes: a palette for what
 * the style draws itself, and a style sheet filled from a template of @names. applyTheme is the
 * entry point and works in a set order: style, palette, font, locale and translations, then the
 * style sheet. It changes application-wide state, so it needs a live QApplication. A missing font
 * or translation does not stop it; the returned result tells the caller which of the two were
 * found.
 */
#include "app/shell/ui/app_style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>

namespace ovra {

namespace app_style_detail {

// Opaque colours become #rrggbb. That form has no alpha, so translucent ones are written as rgba
// with alpha on the 0 to 255 scale: black at alpha 0x1F gives "rgba(0, 0, 0, 31)".
QString css(const QColor &c) {
  if (c.alpha() == 255) return c.name(QColor::HexRgb);
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QColor alpha(const QColor &c, int a) {
  QColor out = c;
  out.setAlpha(a);
  return out;
}

// Replaces each @name in the template with its value.
QString fill(QString text, const QList<QPair<QString, QString>> &values) {
  // Plain text replacement in list order, with no check for where a name ends. A name that begins
  // with another name must therefore come earlier in the list. A name in the template without an
  // entry stays there as literal text.
  for (const auto &[name, value] : values) text.replace(QLatin1Char('@') + name, value);
  return text;
}

}  // namespace app_style_detail

QPalette buildPalette(const AppTheme &theme) {
  const ColorRoles &c = theme.colors;
  QPalette pal;
  pal.setColor(QPalette::Window, theme.pageBackground);
  pal.setColor(QPalette::WindowText, c.onSurface);
  pal.setColor(QPalette::Base, c.surface);
  pal.setColor(QPalette::AlternateBase, c.surfaceContainerLow);
  pal.setColor(QPalette::Text, c.onSurface);
  pal.setColor(QPalette::Button, c.surface);
  pal.setColor(QPalette::ButtonText, c.onSurface);
  pal.setColor(QPalette::BrightText, c.onPrimary);
  // Selected text keeps its normal colour on a container tone, matching the selection colours the
  // style sheet gives to input fields.
  pal.setColor(QPalette::Highlight, c.surfaceContainerHigh);
  pal.setColor(QPalette::HighlightedText, c.onSurface);
  pal.setColor(QPalette::ToolTipBase, c.inverseSurface);
  pal.setColor(QPalette::ToolTipText, c.onInverseSurface);
  pal.setColor(QPalette::PlaceholderText, c.onSurfaceVariant);
  pal.setColor(QPalette::Link, c.primary);
  // Light, Midlight, Mid, Dark and Shadow are the roles a style uses for bevels and edges, so
  // setting them keeps those edges within the theme's colours.
  pal.setColor(QPalette::Light, c.surfaceContainerLowest);
  pal.setColor(QPalette::Midlight, c.outlineVariant);
  pal.setColor(QPalette::Mid, c.outline);
  pal.setColor(QPalette::Dark, c.onSurfaceVariant);
  // Alpha 60 of 255 makes the shadow about 24% opaque.
  pal.setColor(QPalette::Shadow, app_style_detail::alpha(c.inverseSurface, 60));
  // setColor without a group writes the active, inactive and disabled groups alike, so this
  // override for disabled text has to come after the calls above.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    pal.setColor(QPalette::Disabled, role, c.onSurfaceVariant);
  return pal;
}

// Works on the template in one pass of fill, so a new @name needs both its use in the template and
// an entry in the value list. The sheet has no separate branch for dark themes: apart from the
// field fill, the difference comes entirely from the theme's colours.
QString buildStyleSheet(const AppTheme &theme) {
  using app_style_detail::alpha;
  using app_style_detail::css;
  const ColorRoles &c = theme.colors;
  // Between rules of equal specificity the later one wins, which is why the pressed rules stand
  // after the hover rules. The variant and error selectors match properties set on the widget. Qt
  // evaluates them when it polishes the widget, so a property changed later shows only after the
  // widget is polished again.
  const QString tmpl = QStringLiteral(R"(
QWidget { font-family: "@font"; }
QToolTip { background: @inverseSurface; color: @onInverseSurface; border: none; border-radius: 6px; padding: 4px 8px; }
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }

QPushButton { background: @primary; color: @onPrimary; border: none; border-radius: 24px;
  padding: 14px 20px; font-size: 14px; font-weight: 600; }
QPushButton:hover { background: @primaryHover; }
QPushButton:pressed { background: @primaryPressed; }
QPushButton:disabled { background: @disabledFill; color: @disabledText; }
QPushButton[variant="tonal"] { background: @secondaryContainer; color: @onSecondaryContainer; }
QPushButton[variant="tonal"]:hover { background: @tonalHover; }
QPushButton[variant="outlined"] { background: transparent; color: @onSurface; border: 1px solid @outlineVariant; }
QPushButton[variant="outlined"]:hover, QPushButton[variant="text"]:hover { background: @hoverOverlay; }
QPushButton[variant="text"] { background: transparent; color: @onSurface; border-radius: 12px; padding: 8px 12px; }
QPushButton[variant="text"]:pressed, QPushButton[variant="outlined"]:pressed { background: @pressOverlay; }
QPushButton[variant="text"]:disabled, QPushButton[variant="outlined"]:disabled { background: transparent; }

QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QComboBox {
  background: @fieldFill; color: @onSurface; border: 1px solid @outlineVariant; border-radius: 16px;
  padding: 14px 16px; font-size: 14px; selection-background-color: @surfaceContainerHigh; selection-color: @onSurface; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, QComboBox:focus { border: 1.5px solid @onSurface; }
QLineEdit[error="true"], QTextEdit[error="true"], QPlainTextEdit[error="true"] { border: 1.2px solid @error; }
QLineEdit[error="true"]:focus, QTextEdit[error="true"]:focus, QPlainTextEdit[error="true"]:focus { border: 1.5px solid @error; }

QMenu { background: @surface; border: 1px solid @outlineVariant; border-radius: 12px; padding: 6px 0; font-size: 14px; }
QMenu::item { padding: 8px 20px; color: @onSurface; background: transparent; }
QMenu::item:selected { background: @surfaceContainerHigh; }
QMenu::separator { height: 1px; background: @outlineVariant; margin: 4px 0; }

QDialog, QMessageBox { background: @surface; }
QMessageBox QLabel { color: @onSurfaceVariant; font-size: 14px; }

QTabBar::tab { background: transparent; color: @onSurfaceVariant; font-weight: 500; padding: 6px 14px; border-radius: 14px; margin: 2px; }
QTabBar::tab:selected { background: @surfaceContainerHighest; color: @onSurface; font-weight: 600; }
QTabWidget::pane { border: none; border-top: 1px solid @outlineVariant; }

QProgressBar { background: @surfaceContainerHighest; border: none; border-radius: 4px; min-height: 8px; max-height: 8px; text-align: center; color: transparent; }
QProgressBar::chunk { background: @primary; border-radius: 4px; }

QListView, QTreeView, QTableView { background: transparent; border: none; color: @onSurface; }
QListView::item, QTreeView::item { border-radius: 12px; padding: 6px; }
QListView::item:selected, QTreeView::item:selected { background: @surfaceContainerHigh; color: @onSurface; }

QFrame[frameShape="4"], QFrame[frameShape="5"] { color: @divider; background: @divider; border: none; max-height: 1px; }

QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: @scrollHandle; border-radius: 3px; min-height: 32px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:horizontal { background: @scrollHandle; border-radius: 3px; min-width: 32px; }
QScrollBar::add-line, QScrollBar::sub-line, QScrollBar::add-page, QScrollBar::sub-page { background: none; border: none; width: 0; height: 0; }
)");
  // The order matters because fill does not look for name ends: longer names stand before their
  // prefixes, as primaryHover before primary and surfaceContainerHighest before
  // surfaceContainerHigh before surface. With surface first, "@surfaceContainerHigh" would turn
  // into something like "#ffffffContainerHigh", which is no colour. The leading @ keeps
  // "@onPrimary" apart from "@primary". State colours are derived here: lighter(108) raises the
  // brightness by 8%, and the alphas 0x0A, 0x1A, 0x1F, 0x61 and 0x66 are about 4%, 10%, 12%, 38%
  // and 40%.
  return app_style_detail::fill(tmpl,
                                {
                                    {QStringLiteral("font"), QString::fromLatin1(kAppFontFamily)},
                                    {QStringLiteral("inverseSurface"), css(c.inverseSurface)},
                                    {QStringLiteral("onInverseSurface"), css(c.onInverseSurface)},
                                    {QStringLiteral("primaryHover"), css(c.primary.lighter(108))},
                                    {QStringLiteral("primaryPressed"), css(c.primary.darker(110))},
                                    {QStringLiteral("primary"), css(c.primary)},
                                    {QStringLiteral("onPrimary"), css(c.onPrimary)},
                                    {QStringLiteral("disabledFill"), css(alpha(c.onSurface, 0x1F))},
                                    {QStringLiteral("disabledText"), css(alpha(c.onSurface, 0x61))},
                                    {QStringLiteral("secondaryContainer"), css(c.secondaryContainer)},
                                    {QStringLiteral("onSecondaryContainer"), css(c.onSecondaryContainer)},
                                    {QStringLiteral("tonalHover"), css(c.secondaryContainer.darker(104))},
                                    {QStringLiteral("hoverOverlay"), css(alpha(c.onSurface, 0x0A))},
                                    {QStringLiteral("pressOverlay"), css(alpha(c.onSurface, 0x1A))},
                                    {QStringLiteral("fieldFill"), css(theme.isDark() ? c.surfaceContainer : c.surface)},
                                    {QStringLiteral("surfaceContainerHighest"), css(c.surfaceContainerHighest)},
                                    {QStringLiteral("surfaceContainerHigh"), css(c.surfaceContainerHigh)},
                                    {QStringLiteral("onSurfaceVariant"), css(c.onSurfaceVariant)},
                                    {QStringLiteral("onSurface"), css(c.onSurface)},
                                    {QStringLiteral("outlineVariant"), css(c.outlineVariant)},
                                    {QStringLiteral("surface"), css(c.surface)},
                                    {QStringLiteral("error"), css(c.error)},
                                    {QStringLiteral("divider"), css(theme.divider)},
                                    {QStringLiteral("scrollHandle"), css(alpha(c.onSurfaceVariant, 0x66))},
                                });
}

// The one source of the locale: both the default locale and the translation lookup take it from
// here, so formats and Qt's texts stay in the same language whatever the desktop uses.
QLocale appLocale() { return QLocale(QLocale::Chinese, QLocale::China); }

ThemeApplyResult applyTheme(QApplication &app, Brightness brightness) {
  const AppTheme &theme = AppTheme::build(brightness);
  ThemeApplyResult result;
  // Fusion draws from the palette and honours the style sheet fully, and looks the same everywhere.
  if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
  // The palette follows the style because changing the style can reset the application's colours.
  app.setPalette(buildPalette(theme));

  // This is only reported. The font below is set either way, and Qt picks another family when this
  // one is not installed.
  result.fontAvailable = QFontDatabase::families().contains(QString::fromLatin1(kAppFontFamily));
  // Where the app family has no glyph (an emoji in a service text), the colour emoji family draws it. A
  // substitute of the family is a fallback for every font of it, style sheets' included.
  const QString family = QString::fromLatin1(kAppFontFamily);
  const QString emoji = QStringLiteral("Noto Color Emoji");
  // The substitution table belongs to the whole process, so the check leaves it alone when the
  // emoji family is already listed.
  if (!QFont::substitutes(family).contains(emoji)) QFont::insertSubstitution(family, emoji);
  // Gives size and weight to text that no style sheet rule covers; the sheet's general QWidget
  // rule sets just the family.
  QFont font = theme.text.bodyMedium.font();
  app.setFont(font);

  // Affects QLocale objects that are default constructed from now on; those made earlier keep the
  // locale they had.
  QLocale::setDefault(appLocale());
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // "qt" is tried only when "qtbase" fails to load. If neither loads, translationsLoaded stays
  // false and Qt's own texts remain untranslated.
  for (const char *base : {"qtbase", "qt"}) {
    auto *translator = new QTranslator(&app);
    // The locale overload builds the file name from base, "_" and a language name, for instance
    // qtbase_zh_CN, and also tries less specific names such as qtbase_zh.
    if (translator->load(appLocale(), QString::fromLatin1(base), QStringLiteral("_"), dir)) {
      app.installTranslator(translator);
      result.translationsLoaded = true;
      break;  // qt_zh_CN only bundles qtbase; one of them is enough
    }
    // A translator that loaded nothing is deleted at once; otherwise it would stay as a child of
    // the application until exit.
    delete translator;
  }
  // Set last, so that widgets which already exist are polished again with the new palette and font
  // in place.
  app.setStyleSheet(buildStyleSheet(theme));
  return result;
}

}  // namespace ovra

#pragma once

// Turning the theme table into what Qt's own widgets use: a palette and a style sheet, plus the app-wide
// font, the Chinese texts of Qt's own dialogs and menus, and the Chinese locale.

#include <QPalette>
#include <QString>

#include "app/shell/ui/theme.h"

class QApplication;

namespace ovra {

QPalette buildPalette(const AppTheme &theme);
QString buildStyleSheet(const AppTheme &theme);

struct ThemeApplyResult {
  bool translationsLoaded = false;  // Qt's own texts (context menus, dialogs) in Chinese
  bool fontAvailable = false;       // the CJK family is installed
};

// Sets style, palette, style sheet, font, translations and locale on the application. The app always
// shows the light theme, whatever the desktop's colour scheme.
ThemeApplyResult applyTheme(QApplication &app, Brightness brightness = Brightness::light);

// The Chinese locale the app formats and translates with.
QLocale appLocale();

}  // namespace ovra

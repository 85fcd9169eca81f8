#pragma once

class QWidget;

namespace ovra {

class AppLifecycleSource;

// Has the lifecycle source follow the app's main window: its minimising or hiding counts as hidden, and
// the application's state is the GUI application's (active without one).
void attachMainWindow(AppLifecycleSource &source, QWidget *window);

}  // namespace ovra

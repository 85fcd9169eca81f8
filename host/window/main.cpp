// The host program: prepares the process, opens the main window with the app inside and runs the event
// loop until the window is closed.

#include <QApplication>
#include <QCoreApplication>

#include <clocale>
#include <string>
#include <vector>

#include "embedding/engine_project.h"
#include "embedding/guarded_application.h"
#include "host/window/command_line.h"
#include "host/window/host_window.h"
#include "host/window/process_identity.h"

#ifdef _WIN32
// windows.h comes first: the other Windows headers build on it.
#include <windows.h>

#include <io.h>
#include <objbase.h>

#include <cstdio>
#include <iostream>
#endif

namespace ovra::host_main_detail {

#ifdef _WIN32
// Output goes to the console of the parent process when there is one; a console of our own is opened
// only under a debugger.
void attachConsole() {
  if (AttachConsole(ATTACH_PARENT_PROCESS) || !IsDebuggerPresent()) return;
  if (!AllocConsole()) return;
  FILE *unused = nullptr;
  if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
  if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio();
}
#endif

}  // namespace ovra::host_main_detail

int main(int argc, char **argv) {
  // Taken before QApplication strips the options it understands: the app gets the arguments unchanged.
  std::vector<std::string> arguments = ovra::getCommandLineArguments(argc, argv);

#ifdef _WIN32
  ovra::host_main_detail::attachConsole();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
#endif

  // Before the application object and anything else that may ask for a standard path.
  ovra::applyProcessIdentity();
  ovra::GuardedApplication application(argc, argv);
  // The media player library refuses to start under a locale whose decimal point is not ".".
  std::setlocale(LC_NUMERIC, "C");
  // Closing the main window ends the program through its own destruction path, not Qt's shortcut.
  QApplication::setQuitOnLastWindowClosed(false);

  auto project = ovra::EngineProject::fromExecutableDirectory(QCoreApplication::applicationDirPath().toStdString());
  project.setEntrypointArguments(std::move(arguments));

  ovra::HostWindow window(project);
  if (!window.create(QStringLiteral("Orvane"), {10, 10}, {1360, 820})) return 1;
  window.setQuitOnClose(true);
  const int exitCode = application.exec();

#ifdef _WIN32
  CoUninitialize();
#endif
  return exitCode;
}

#pragma once

#include "app/core/result.h"

#include <QFileInfo>
#include <QString>
#include <QUrl>

#include <functional>

namespace ovra {

// Hands a URI to the system: the browser for web links, the default application for a file URI.
// True when the system took it. Never goes through a shell.
bool launchExternalUrl(const QUrl &uri);

// Opens a downloaded file with its default application. The files come from strangers on a swarm, so
// programs and launchers (anything the system would run rather than show) are refused.
class LocalFileOpener {
 public:
  using Launcher = std::function<bool(const QUrl &)>;

  LocalFileOpener();
  explicit LocalFileOpener(Launcher launcher);

  Result<void> openFile(const QString &path) const;

  // A regular file with an execute bit, or a name that the desktop treats as a program or launcher.
  static bool isProgramOrLauncher(const QFileInfo &file);

 private:
  Launcher launcher_;
};

}  // namespace ovra

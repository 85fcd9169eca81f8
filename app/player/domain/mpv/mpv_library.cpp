#include "app/player/domain/mpv/mpv_library.h"

#include "app/core/app_logger.h"

#include <QLibrary>

namespace ovra::mpv_library {

namespace {

QLibrary &openedMpvLibrary() {
  // Never unloaded: players and their threads may outlive any owner that could close it.
  static QLibrary *opened = [] {
    auto *lib = new QLibrary(QStringLiteral("mpv"), OVRA_MPV_SONAME_MAJOR);
    if (!lib->load()) {
      AppLogger(QStringLiteral("player.windows"))
          .warning(QStringLiteral("playback library could not be opened"), {{"reason", lib->errorString()}});
    }
    return lib;
  }();
  return *opened;
}

}  // namespace

bool available() { return openedMpvLibrary().isLoaded(); }

void *resolve(const char *name) {
  QLibrary &lib = openedMpvLibrary();
  return lib.isLoaded() ? reinterpret_cast<void *>(lib.resolve(name)) : nullptr;
}

}  // namespace ovra::mpv_library

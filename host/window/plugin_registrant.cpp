#include "host/window/plugin_registrant.h"

#include "embedding/app_engine.h"
#include "embedding/plugin_registrar.h"

namespace ovra {

namespace plugin_registrant_detail {

// On this platform every plug-in kind is served in-process by the app through Qt (file dialogs, the
// media player library, desktop services, SQLite), so none of them needs a channel of its own: each
// registration only claims its registrar, which keeps the order and the names visible to the engine.

void registerFileSelectionPlugin(PluginRegistrar *) {}       // the app uses QFileDialog
void registerVideoPlayerSupportPlugin(PluginRegistrar *) {}  // libmpv is linked into the app
void registerVideoPlayerPlugin(PluginRegistrar *) {}         // the app renders libmpv in its own widget
void registerShareSheetPlugin(PluginRegistrar *) {}          // the app's own share dialog
void registerSqlitePlugin(PluginRegistrar *) {}              // the app links SQLite directly
void registerUrlLauncherPlugin(PluginRegistrar *) {}         // the app uses QDesktopServices

}  // namespace plugin_registrant_detail

void registerPlugins(AppEngine *engine) {
  if (!engine) return;
  using namespace plugin_registrant_detail;
  registerFileSelectionPlugin(engine->registrarForPlugin(kFileSelectionPlugin));
  registerVideoPlayerSupportPlugin(engine->registrarForPlugin(kVideoPlayerSupportPlugin));
  registerVideoPlayerPlugin(engine->registrarForPlugin(kVideoPlayerPlugin));
  registerShareSheetPlugin(engine->registrarForPlugin(kShareSheetPlugin));
  registerSqlitePlugin(engine->registrarForPlugin(kSqlitePlugin));
  registerUrlLauncherPlugin(engine->registrarForPlugin(kUrlLauncherPlugin));
}

}  // namespace ovra

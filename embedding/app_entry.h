#pragma once

#include <string>
#include <vector>

class QWidget;

namespace ovra {
class BinaryMessenger;
}

// The one entry point the app module exports. The host resolves it by name after loading the module from
// its data folder and calls it once on the UI thread.
extern "C" {

struct OvraAppContext {
  // Size of this struct as the host built it, so the layout can grow without breaking older modules.
  unsigned structSize;
  // The app's side of the connection to the host; lives as long as the view.
  ovra::BinaryMessenger *messenger;
  // The host's command-line arguments without the program path, as UTF-8, unchanged.
  const std::vector<std::string> *arguments;
  // The host's view widget; the returned root view becomes its child.
  QWidget *parent;
};

// Returns the app's root view, or nullptr when the app cannot start.
typedef QWidget *(*OvraAppEntry)(const OvraAppContext *context);

}  // extern "C"

// Marks the module's entry point as its one exported symbol (the module is built with hidden visibility).
#if defined(_WIN32)
#define OVRA_APP_ENTRY_EXPORT __declspec(dllexport)
#else
#define OVRA_APP_ENTRY_EXPORT __attribute__((visibility("default")))
#endif

namespace ovra {
inline constexpr const char *kAppEntrySymbol = "ovra_app_main";
}  // namespace ovra

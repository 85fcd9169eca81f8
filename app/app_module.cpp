// The app module's one exported entry point. The host calls it once on the UI thread with the app's side
// of the messenger, the command-line arguments and the widget that hosts the root view.

#include <QWidget>

#include "app/shell/entry/app_entry.h"
#include "embedding/app_entry.h"

extern "C" __attribute__((visibility("default"))) QWidget* ovra_app_main(const OvraAppContext* context) {
  if (!context || context->structSize < sizeof(OvraAppContext)) return nullptr;
  // The arguments are passed on by the host and not read by the app.
  return ovra::startApp(context->parent);
}

// The app module's one exported entry point. The host calls it once on the UI thread with the app's side
// of the messenger, the command-line arguments and the widget that hosts the root view.

#include "app/app_boot.h"

extern "C" __attribute__((visibility("default"))) QWidget *ovra_app_main(const OvraAppContext *context) {
  if (!context || context->structSize < sizeof(OvraAppContext)) return nullptr;
  return ovra::bootApp(*context, ovra::BuildValues::compiled());
}

// A minimal app module for the window tests. On entry it sends its arguments to the host as the method
// call "started" on "test/app", and returns a plain label as its root view.

#include <QLabel>

#include "embedding/app_entry.h"
#include "embedding/method_channel.h"

extern "C" OVRA_APP_ENTRY_EXPORT QWidget *ovra_app_main(const OvraAppContext *context) {
  if (!context || !context->messenger || !context->arguments) return nullptr;
  ovra::EncodableList arguments;
  for (const auto &argument : *context->arguments) arguments.emplace_back(argument);
  // The channel object is thin; the call is already queued when it goes out of scope.
  ovra::MethodChannel channel(context->messenger, "test/app", &ovra::StandardMethodCodec::instance());
  channel.invokeMethod("started", arguments);
  auto *root = new QLabel(QStringLiteral("test app"), context->parent);
  root->setObjectName(QStringLiteral("test_app_root"));
  return root;
}

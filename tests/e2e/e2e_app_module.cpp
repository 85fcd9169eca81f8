// The app module as the journey tests load it: the same start-up as data/libapp.so, with the service
// address of the test's own stand-in (the build's address is fixed at build time, and a test must not
// reach a service a developer runs on the usual port).

#include <QByteArray>
#include <QWidget>

#include "app/app_boot.h"

extern "C" __attribute__((visibility("default"))) QWidget *ovra_app_main(const OvraAppContext *context) {
  if (!context || context->structSize < sizeof(OvraAppContext)) return nullptr;
  ovra::BuildValues values = ovra::BuildValues::compiled();
  const QByteArray url = qgetenv("OVRA_E2E_API_BASE_URL");
  if (!url.isEmpty()) values.apiBaseUrl = QString::fromUtf8(url);
  return ovra::bootApp(*context, values);
}

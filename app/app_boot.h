#pragma once

#include "app/core/app_config.h"
#include "embedding/app_entry.h"

class QWidget;

namespace ovra {

// Fills every feature's hooks and starts the app inside context.parent with the host's messenger and the
// given build values. The module's entry point passes the values compiled in.
QWidget* bootApp(const OvraAppContext& context, const BuildValues& values);

}  // namespace ovra

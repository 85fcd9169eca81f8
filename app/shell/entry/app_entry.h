#pragma once

#include "app/core/app_config.h"
#include "app/shell/boot/bootstrap.h"

#include <QWidget>

#include <optional>

namespace ovra {

// The version label of this build ("1.2.0+15", "1.2.0", "build+7" or "unknown"); none when the package
// information cannot be read.
std::optional<QString> readVersionLabel(const BuildValues &values = BuildValues::compiled());

// The app's start: builds the configuration, sets the log threshold, logs "app start" and gives the
// root view (the boot screen). When the configuration cannot be built it gives the start-up error
// screen instead and does nothing else. Never throws.
QWidget *startApp(QWidget *parent, const BuildValues &values = BuildValues::compiled(),
                  BootstrapEnvironment environment = {});

}  // namespace ovra

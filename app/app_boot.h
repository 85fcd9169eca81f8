#pragma once

#include "app/core/app_config.h"
#include "embedding/app_entry.h"

class QWidget;

namespace ovra {

struct FeatureHooks;

// Each feature fills its hooks in the shell's table, from its own library, before the first container is
// built: its start-up steps, the values the shell follows, its views, its route pages and its user-scoped
// providers. Hooks left alone keep the shell's defaults.
void fillFeatureHooks(FeatureHooks &hooks);

// Fills every feature's hooks and starts the app inside context.parent with the host's messenger and the
// given build values. The module's entry point passes the values compiled in.
QWidget *bootApp(const OvraAppContext &context, const BuildValues &values);

}  // namespace ovra

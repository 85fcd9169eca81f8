#pragma once

#include "app/core/app_logger.h"

namespace ovra {

// The network and session code logs through the app's tagged logger.
using NetLogger = AppLogger;

}  // namespace ovra

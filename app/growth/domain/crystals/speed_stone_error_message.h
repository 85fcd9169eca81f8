#pragma once

#include "app/core/app_error.h"

#include <QString>

#include <exception>

namespace ovra {

// The Chinese text of a failed crystal operation: the crystal text of the service's code (compared
// exactly, case included), else the app's usual text for the failure.
QString speedStoneErrorMessage(const AppError &error);
QString speedStoneErrorMessage(const AppErrorPtr &error);
QString speedStoneErrorMessage(const std::exception_ptr &thrown);

}  // namespace ovra

#pragma once

#include "support/qt_print.h"

#pragma once

#include <QString>

#include "support/fake_service/fake_service_state.h"

namespace ovra::localservice {

inline constexpr const char *kDemoEmail = "demo@orvane.test";

// Loads the state file; a missing file gives the demo account, an unreadable one is an error (we never
// overwrite a file we could not read).
bool loadState(const QString &path, testing::FakeServiceState &state, QString &error);
// Writes the state next to the file and renames it over, so a crash never leaves half a file.
bool saveState(const QString &path, const testing::FakeServiceState &state, QString &error);

}  // namespace ovra::localservice

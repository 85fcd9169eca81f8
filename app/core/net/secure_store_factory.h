#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

#include "app/core/net/secure_store.h"

namespace ovra {

// Chooses the secret store once per installation and remembers the choice in a marker file (which holds
// only the backend's name), so secrets never split between two stores when the desktop session changes.
class SecureStoreFactory {
 public:
  static constexpr const char *kMarkerFileName = "secure_store_backend";
  static constexpr std::chrono::milliseconds kProbeLimit{2000};

  using Probe = std::function<QCoro::Task<bool>()>;

  // configFolder: the app's per-user config folder (marker, and the encrypted file when that is chosen).
  // probe: whether a secret service answers; by default the QtKeychain probe with kProbeLimit.
  static QCoro::Task<std::unique_ptr<SecureStore>> open(QString configFolder, Probe probe = {});

  // The per-user config folder of the app (QStandardPaths' app config location).
  static QString defaultFolder();
};

}  // namespace ovra

#pragma once

#include "app/core/config/remote_config.h"

#include <QList>
#include <QString>

#include <optional>

namespace ovra {

// One recognition model package as the remote configuration describes it.
struct AsrModelSpec {
  QString model;
  QString version;
  QString url;
  qint64 sizeBytes = 0;
  QString sha256;

  // A package is fetched and used only when it can be checked and stored safely: a version that is one
  // plain path component, an https address and a full SHA-256 digest. A plain-http address or a missing
  // digest would let anyone on the path swap the code the engine loads.
  bool isAvailable() const;
  bool operator==(const AsrModelSpec &) const = default;
};

// True for a text that can be used as one folder or file-name component without leaving its parent:
// ^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$ (so never "..", never a separator, never blank).
bool isSafePathComponent(const QString &text);
// 64 hexadecimal digits after trimming, in either case.
bool isSha256Hex(const QString &text);
// An absolute https address with a host.
bool isHttpsUrl(const QString &text);

// The speech-recognition settings, built afresh from the configuration at each use.
struct SubtitleAsrConfig {
  int windowSeconds = 120;
  QList<AsrModelSpec> models;  // always "small", then "base"
  QString defaultModel = QStringLiteral("small");
  QString lowRamModel = QStringLiteral("base");
  qint64 lowRamThresholdMb = 4096;
  qint64 numThreads = 2;

  static SubtitleAsrConfig fromConfig(const RemoteConfig &config);

  // "asr1:small@v1+base@v2": changes whenever either model's version changes.
  QString modelKey() const;
  std::optional<AsrModelSpec> modelNamed(const QString &name) const;
  // The model for a device reporting this much memory (0: unknown), or none when no model is usable.
  std::optional<AsrModelSpec> chooseModel(qint64 totalMemoryMb) const;
};

// The AI subtitle switch: "subtitle.translate.enabled", false when the key is missing.
bool aiSubtitlesEnabled(const RemoteConfig &config);

// A number as a real, a text trimmed and parsed as a real; anything else the fallback.
double readConfigDouble(const RemoteConfig &config, const QString &key, double fallback);

}  // namespace ovra

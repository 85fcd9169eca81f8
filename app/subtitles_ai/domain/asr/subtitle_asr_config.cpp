/*
 * Turns flat remote-configuration keys into recognition settings and picks the model package to
 * use. fromConfig copies the package fields unchecked; isAvailable judges them later, when
 * chooseModel looks for a usable package. modelKey covers the listed packages whether usable or
 * not, and the window cache compares it to tell old results from current ones.
 */
#include "app/subtitles_ai/domain/asr/subtitle_asr_config.h"

#include <QRegularExpression>
#include <QUrl>

namespace ovra {

namespace {

// Compiled once and shared by later calls. The first character must be a letter or digit, so
// "v1.2" matches while ".v1" and "../x" do not.
const QRegularExpression &safeComponentPattern() {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$"));
  return pattern;
}

QString asrKey(const QString &name, const char *suffix) {
  return QStringLiteral("subtitle.translate.asr.") + name + QLatin1Char('.') + QLatin1String(suffix);
}

// The value's text form; "" when absent or null.
QString rawText(const RemoteConfig &config, const QString &key) {
  const auto value = config[key];
  if (!value || value->is_null()) {
    return {};
  }
  return value->is_string() ? QString::fromStdString(value->get<std::string>()) : QString::fromStdString(value->dump());
}

}  // namespace

bool isSafePathComponent(const QString &text) {
  return safeComponentPattern().match(text).hasMatch() && text != QLatin1String(".") && text != QLatin1String("..");
}

bool isSha256Hex(const QString &text) {
  const QString t = text.trimmed();
  if (t.size() != 64) {
    return false;
  }
  for (QChar c : t) {
    // isDigit also accepts digits of other scripts, hence the extra ASCII test.
    if (!(c.isDigit() && c.unicode() < 128) && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))) {
      return false;
    }
  }
  return true;
}

bool isHttpsUrl(const QString &text) {
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

bool AsrModelSpec::isAvailable() const {
  return !version.trimmed().isEmpty() && !url.trimmed().isEmpty() && isSafePathComponent(version) &&
         isSafePathComponent(model) && isHttpsUrl(url) && isSha256Hex(sha256);
}

SubtitleAsrConfig SubtitleAsrConfig::fromConfig(const RemoteConfig &config) {
  SubtitleAsrConfig out;
  const qint64 window = config.getInt(QStringLiteral("subtitle.translate.asr.windowSeconds"), 120);
  // Zero, negative and too large values fall back to 120 before the narrowing to int: 0 gives 120,
  // 90 stays 90. A window of no length could not divide a video.
  out.windowSeconds = window <= 0 || window > std::numeric_limits<int>::max() ? 120 : int(window);
  for (const char *name : {"small", "base"}) {
    const QString model = QString::fromLatin1(name);
    AsrModelSpec spec;
    spec.model = model;
    // Read as raw text so that a version given as the bare number 3 becomes "3".
    spec.version = rawText(config, asrKey(model, "version"));
    spec.url = rawText(config, asrKey(model, "url"));
    spec.sha256 = rawText(config, asrKey(model, "sha256"));
    spec.sizeBytes = config.getInt(asrKey(model, "sizeBytes"), 0);
    out.models.append(spec);
  }
  out.defaultModel = config.getString(QStringLiteral("subtitle.translate.asr.defaultModel"), QStringLiteral("small"));
  out.lowRamModel = config.getString(QStringLiteral("subtitle.translate.asr.lowRamModel"), QStringLiteral("base"));
  out.lowRamThresholdMb = config.getInt(QStringLiteral("subtitle.translate.asr.lowRamThresholdMb"), 4096);
  out.numThreads = config.getInt(QStringLiteral("subtitle.translate.asr.numThreads"), 2);
  return out;
}

QString SubtitleAsrConfig::modelKey() const {
  QStringList parts;
  for (const AsrModelSpec &m : models) {
    // A blank version still takes its place, as in "asr1:small@v1+base@", so publishing that
    // package later changes the key and outdates windows cached under the old one.
    parts << m.model + QLatin1Char('@') + m.version;
  }
  return QStringLiteral("asr1:") + parts.join(QLatin1Char('+'));
}

std::optional<AsrModelSpec> SubtitleAsrConfig::modelNamed(const QString &name) const {
  const QString wanted = name.trimmed();
  for (const AsrModelSpec &m : models) {
    if (m.model == wanted) {
      return m;
    }
  }
  return std::nullopt;
}

std::optional<AsrModelSpec> SubtitleAsrConfig::chooseModel(qint64 totalMemoryMb) const {
  // With a threshold of 4096, a device reporting 3000 is low on memory and one reporting 4096 is
  // not. Unknown memory (0) counts as enough, and a threshold of 0 or less turns the rule off.
  const bool lowRam = lowRamThresholdMb > 0 && totalMemoryMb > 0 && totalMemoryMb < lowRamThresholdMb;
  const QString preferredName = lowRam ? lowRamModel : defaultModel;
  const auto preferred = modelNamed(preferredName);
  if (preferred && preferred->isAvailable()) {
    return preferred;
  }
  for (const QString &name : {defaultModel, lowRamModel}) {
    const auto candidate = modelNamed(name);
    // The preferred model has just been found unusable, so it is passed over. A low-memory device
    // may therefore get the default model when its own is unavailable.
    if (candidate && candidate->isAvailable() && (!preferred || candidate->model != preferred->model)) {
      return candidate;
    }
  }
  // Neither configured name gives a usable model (a name may be misspelt): any available one will do.
  for (const AsrModelSpec &m : models) {
    if (m.isAvailable()) {
      return m;
    }
  }
  return std::nullopt;
}

bool aiSubtitlesEnabled(const RemoteConfig &config) {
  return config.getBool(QStringLiteral("subtitle.translate.enabled"), false);
}

double readConfigDouble(const RemoteConfig &config, const QString &key, double fallback) {
  return config.getDouble(key, fallback);
}

}  // namespace ovra

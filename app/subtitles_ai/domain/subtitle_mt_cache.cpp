/*
 * Keeps the source cues of one subtitle track in a JSON array, in a file named by content key and
 * track index. Times are microseconds in memory and whole milliseconds on disk, so the writer
 * divides by 1000 and cachedMillis multiplies back after a range check. The methods ending in Now
 * do the file work before they return, and the coroutine forms only wrap them. Exceptions in
 * either direction are caught and logged: a failed read becomes a miss and a failed write is
 * dropped.
 */
#include "app/subtitles_ai/domain/subtitle_mt_cache.h"

#include "app/core/app_error.h"
#include "app/core/json_decode.h"
#include "app/subtitles/domain/subtitle_text_helpers.h"

#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <limits>

namespace ovra {

namespace {

// A cached time in whole milliseconds, as microseconds; none when it is no finite number or does not fit.
std::optional<std::chrono::microseconds> cachedMillis(const nlohmann::json &value) {
  // The largest millisecond count that still fits after the multiplication by 1000:
  // 9223372036854775807 / 1000 = 9223372036854775.
  constexpr qint64 kMaxMillis = std::numeric_limits<qint64>::max() / 1000;
  // is_number_integer() is also true for unsigned values, which need their own branch: a value
  // above the signed range would turn negative in get<qint64>().
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    const qint64 ms = value.get<qint64>();
    if (ms > kMaxMillis || ms < -kMaxMillis) {
      return std::nullopt;
    }
    return std::chrono::microseconds(ms * 1000);
  }
  if (value.is_number_unsigned()) {
    const quint64 ms = value.get<quint64>();
    if (ms > quint64(kMaxMillis)) {
      return std::nullopt;
    }
    return std::chrono::microseconds(qint64(ms) * 1000);
  }
  if (value.is_number_float()) {
    // Fractions are cut toward zero, so 1500.9 gives 1500 ms and then 1500000 µs.
    const double ms = std::trunc(value.get<double>());
    // Compared as a double first: converting an out-of-range double to an integer is undefined.
    if (!std::isfinite(ms) || std::fabs(ms) >= 9.2e15) {
      return std::nullopt;
    }
    const qint64 whole = qint64(ms);
    if (whole > kMaxMillis || whole < -kMaxMillis) {
      return std::nullopt;
    }
    return std::chrono::microseconds(whole * 1000);
  }
  return std::nullopt;
}

}  // namespace

// A default-constructed QDir has the path ".", so that counts as no storage root. rooted_ reads
// root_ and must stay declared after it.
SubtitleMtCache::SubtitleMtCache(QDir subtitleMtDir)
    : root_(std::move(subtitleMtDir)), rooted_(!root_.path().isEmpty() && root_.path() != QLatin1String(".")) {}

QString SubtitleMtCache::cacheDir() const { return root_.filePath(QStringLiteral("cache")); }

QString SubtitleMtCache::sourceCuesFile(const QString &key, int index) const {
  return QDir(cacheDir()).filePath(QStringLiteral("cues_%1_%2.json").arg(cacheKeySlug(key)).arg(index));
}

std::optional<QList<SubtitleCue>> SubtitleMtCache::readSourceCuesNow(const QString &key, int index) const {
  const QString path = sourceCuesFile(key, index);
  try {
    if (!QFileInfo::exists(path)) {
      return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      throw StorageError(QStringLiteral("cache file unreadable"));
    }
    const nlohmann::json json = decodeJsonOrThrow(file.readAll().toStdString());
    if (!json.is_array() || json.empty()) {
      return std::nullopt;
    }
    QList<SubtitleCue> cues;
    for (const nlohmann::json &element : json) {
      if (!element.is_object()) {
        return std::nullopt;
      }
      const auto s = element.find("s");
      const auto e = element.find("e");
      if (s == element.end() || e == element.end()) {
        return std::nullopt;
      }
      const auto start = cachedMillis(*s);
      const auto end = cachedMillis(*e);
      if (!start || !end) {
        return std::nullopt;
      }
      QString text;
      if (const auto t = element.find("t"); t != element.end() && !t->is_null()) {
        // A "t" that is not a string is kept as its JSON text, so 42 becomes "42". A missing or
        // null "t" leaves the text empty, and that rejects the whole file below.
        text = t->is_string() ? QString::fromStdString(t->get<std::string>()) : QString::fromStdString(t->dump());
      }
      if (text.isEmpty()) {
        return std::nullopt;
      }
      cues.append(SubtitleCue{*start, *end, text, std::nullopt});
    }
    return cues;
  } catch (...) {
    logger_.warning(QStringLiteral("source cues cache read failed"), {}, std::current_exception());
    return std::nullopt;
  }
}

void SubtitleMtCache::writeSourceCuesNow(const QString &key, int index, const QList<SubtitleCue> &cues) const {
  if (cues.isEmpty() || !rooted_) {
    return;
  }
  try {
    if (!QDir().mkpath(cacheDir())) {
      throw StorageError(QStringLiteral("cache folder unavailable"));
    }
    nlohmann::json array = nlohmann::json::array();
    for (const SubtitleCue &cue : cues) {
      // The nested braces become a JSON object because each inner pair starts with a string.
      // Integer division drops the part below a millisecond: 1234567 µs is stored as 1234 and
      // comes back as 1234000 µs.
      array.push_back({{"s", cue.start.count() / 1000}, {"e", cue.end.count() / 1000}, {"t", cue.text.toStdString()}});
    }
    const QString target = sourceCuesFile(key, index);
    // The bytes go to a sibling file first, so the target keeps its old content until the new
    // content is complete.
    const QString temporary = target + QStringLiteral(".tmp");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      throw StorageError(QStringLiteral("cache file not writable"));
    }
    const QByteArray bytes = QByteArray::fromStdString(array.dump());
    if (file.write(bytes) != bytes.size() || !file.flush()) {
      file.remove();
      throw StorageError(QStringLiteral("cache file write failed"));
    }
    // The file is closed before the rename because Windows can refuse to rename a file that is
    // still open. std::filesystem::rename replaces an existing target, and with the error code it
    // reports failure without throwing, so the temporary file can be removed first.
    file.close();
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(temporary.toStdU16String()),
                            std::filesystem::path(target.toStdU16String()), ec);
    if (ec) {
      QFile::remove(temporary);
      throw StorageError(QStringLiteral("cache file rename failed"));
    }
  } catch (...) {
    logger_.warning(QStringLiteral("source cues cache write failed"), {}, std::current_exception());
  }
}

// The key is taken by value so that the coroutine frame owns it; a reference could dangle if the
// task outlived the caller's string.
QCoro::Task<std::optional<QList<SubtitleCue>>> SubtitleMtCache::readSourceCues(QString key, int index) const {
  co_return readSourceCuesNow(key, index);
}

QCoro::Task<> SubtitleMtCache::writeSourceCues(QString key, int index, QList<SubtitleCue> cues) const {
  writeSourceCuesNow(key, index, cues);
  co_return;
}

}  // namespace ovra

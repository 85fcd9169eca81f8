/*
 * Converts the engine's loosely typed maps into the value types used by the client, and a few of
 * those values back into text or numbers. Most parsing is lenient: small readers look up a key and
 * convert it with a fallback, so an incomplete map still gives a usable value. LocalStreamHandle
 * is the exception and raises on missing data, since a stream without address or token cannot be
 * used. Events build on the same parts, as a snapshot nested in an event is parsed by the
 * snapshot's own fromMap.
 */
#include "app/downloads/domain/engine/torrent_engine_types.h"

#include "app/core/app_error.h"
#include "app/core/json.h"
#include "embedding/torrent_protocol.h"

#include <array>

namespace ovra {

namespace {

// Returns a reference, so the map passed in has to outlive its use; do not pass a temporary and
// keep the result.
const JsonMap &valueAt(const JsonMap &map, const char *key) { return Json::field(map, key); }

QString textAt(const JsonMap &map, const char *key) { return Json::asString(valueAt(map, key)); }
qint64 intAt(const JsonMap &map, const char *key) { return Json::asInt(valueAt(map, key)); }
// Keeps "not reported" apart from 0, which intAt cannot do.
std::optional<qint64> intOrNullAt(const JsonMap &map, const char *key) { return Json::intOrNull(valueAt(map, key)); }
bool boolAt(const JsonMap &map, const char *key) { return Json::asBool(valueAt(map, key)); }

// A list keeps its non-null items as text; a text is split at commas.
QStringList textListAt(const JsonMap &map, const char *key) { return Json::stringList(valueAt(map, key)); }

// Works for types with a static fromMap. Items that are not objects are skipped, so the result can
// be shorter than the input and a position in it says nothing about the fileIndex.
template <class T>
std::vector<T> recordList(const JsonMap &value) {
  std::vector<T> out;
  if (!value.is_array()) return out;
  for (const JsonMap &item : value) {
    if (item.is_object()) out.push_back(T::fromMap(item));
  }
  return out;
}

// In the order of TorrentEngineEventType.
constexpr std::array<const char *, 7> kEventTypeTexts{
    torrent_event::kMetadataReceived, torrent_event::kTaskStateChanged, torrent_event::kTaskProgress,
    torrent_event::kTaskCompleted,    torrent_event::kTaskFailed,       torrent_event::kPiecePriorityApplied,
    torrent_event::kEngineError};
// Breaks the build when an enumerator is added before engineError without a text: 7 texts must
// equal the last value 6 plus 1. It checks the count only, so the order must be kept by hand, and
// engineError must stay last.
static_assert(kEventTypeTexts.size() == std::size_t(TorrentEngineEventType::engineError) + 1);

// Expects a ratio, not a percentage: 0.4567 becomes "45.7%".
QString percentText(double ratio) { return QString::number(ratio * 100.0, 'f', 1) + QLatin1Char('%'); }

}  // namespace

QString TorrentEngineStatus::toString() const {
  return QStringLiteral("TorrentEngineStatus(") + platform + QStringLiteral(", backend: ") +
         backend.value_or(QStringLiteral("null")) + QStringLiteral(", ") + message + QLatin1Char(')');
}

TorrentEngineStatus TorrentEngineStatus::fromMap(const JsonMap &map) {
  TorrentEngineStatus s;
  s.initialized = boolAt(map, "initialized");
  s.message = textAt(map, "message");
  // A missing platform gets a readable fallback, while backend below stays null, because the
  // client decides by its absence whether the engine can be used.
  s.platform = Json::asString(valueAt(map, "platform"), QStringLiteral("unknown"));
  s.backend = Json::stringOrNull(valueAt(map, "backend"));
  s.capabilities = textListAt(map, "capabilities");
  return s;
}

TorrentTaskHandle TorrentTaskHandle::fromMap(const JsonMap &map) {
  // Filled by position, so the order must match the struct's fields; two texts swapped here would
  // still compile.
  return TorrentTaskHandle{textAt(map, "taskId"), textAt(map, "infoHash"), parseTaskStatus(textAt(map, "status"))};
}

TorrentFileInfo TorrentFileInfo::fromMap(const JsonMap &map) {
  return TorrentFileInfo{intAt(map, "fileIndex"), textAt(map, "path"), intAt(map, "size"),
                         Json::stringOrNull(valueAt(map, "mimeType"))};
}

QString TorrentMetadata::toString() const {
  return QStringLiteral("TorrentMetadata(") + infoHash + QStringLiteral(", ") + name + QStringLiteral(", files: ") +
         QString::number(files.size()) + QLatin1Char(')');
}

TorrentMetadata TorrentMetadata::fromMap(const JsonMap &map) {
  return TorrentMetadata{textAt(map, "infoHash"), textAt(map, "name"), intAt(map, "totalSize"),
                         recordList<TorrentFileInfo>(valueAt(map, "files"))};
}

QString TorrentFileProgress::toString() const {
  return QStringLiteral("TorrentFileProgress(") + QString::number(fileIndex) + QStringLiteral(", ") +
         QString::number(downloadedBytes) + QLatin1Char('/') + QString::number(size) + QStringLiteral(", completed=") +
         (completed ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')');
}

TorrentFileProgress TorrentFileProgress::fromMap(const JsonMap &map) {
  // The first three values are all integers, so only their order keeps size and downloadedBytes
  // apart.
  return TorrentFileProgress{intAt(map, "fileIndex"), intAt(map, "size"),       intAt(map, "downloadedBytes"),
                             boolAt(map, "selected"), boolAt(map, "completed"), textAt(map, "localPath")};
}

// Searches by the fileIndex field because the list may have gaps. The first match wins, and
// nullptr means the file is not listed. The pointer refers into files and becomes invalid once the
// snapshot is destroyed or its list changes.
const TorrentFileProgress *TorrentTaskSnapshot::fileEntry(qint64 fileIndex) const {
  for (const TorrentFileProgress &file : files) {
    if (file.fileIndex == fileIndex) return &file;
  }
  return nullptr;
}

QString TorrentTaskSnapshot::toString() const {
  return QStringLiteral("TorrentTaskSnapshot(") + taskId + QStringLiteral(", ") + taskStatusText(status) +
         QStringLiteral(", ") + percentText(progress) + QLatin1Char(')');
}

TorrentTaskSnapshot TorrentTaskSnapshot::fromMap(const JsonMap &map) {
  TorrentTaskSnapshot s;
  s.taskId = textAt(map, "taskId");
  s.status = parseTaskStatus(textAt(map, "status"));
  // Held as a ratio; toString multiplies it by 100 for display.
  s.progress = Json::asDouble(valueAt(map, "progress"));
  s.speed = intAt(map, "speed");
  s.uploadSpeed = intAt(map, "uploadSpeed");
  // Null when the host gives no estimate, which is different from 0 seconds left.
  s.etaSeconds = intOrNullAt(map, "etaSeconds");
  s.errorCode = Json::stringOrNull(valueAt(map, "errorCode"));
  s.activePeers = intAt(map, "activePeers");
  s.activeSeeds = intAt(map, "activeSeeds");
  s.dhtNodes = intAt(map, "dhtNodes");
  s.pieceLength = intOrNullAt(map, "pieceLength");
  s.files = recordList<TorrentFileProgress>(valueAt(map, "files"));
  return s;
}

QString ParseDiagnostics::toString() const {
  return QStringLiteral("ParseDiagnostics(dht=") + (dhtRunning ? QStringLiteral("true") : QStringLiteral("false")) +
         QLatin1Char('/') + QString::number(dhtNodes) + QStringLiteral(", peers=") + QString::number(peers) +
         QStringLiteral(", seeds=") + QString::number(seeds) + QLatin1Char(')');
}

ParseDiagnostics ParseDiagnostics::fromMap(const JsonMap &map) {
  return ParseDiagnostics{boolAt(map, "dhtRunning"), intAt(map, "dhtNodes"), intAt(map, "peers"), intAt(map, "seeds")};
}

LocalStreamHandle LocalStreamHandle::fromMap(const JsonMap &map) {
  // Throws on every call, so the code after the checks can rely on the types they tested.
  const auto fail = [](const char *message) { throw ValidationError(QString::fromUtf8(message)); };
  const JsonMap &url = valueAt(map, "streamUrl");
  const JsonMap &token = valueAt(map, "streamToken");
  const JsonMap &size = valueAt(map, "fileSizeBytes");
  // The type test must come first: get<std::string>() on a value that is no string throws the JSON
  // library's own exception instead of a ValidationError.
  if (!url.is_string() || url.get<std::string>().empty()) fail("本地流缺少地址");
  if (!token.is_string() || token.get<std::string>().empty()) fail("本地流缺少令牌");
  if (!size.is_number()) fail("本地流缺少文件大小");
  // The size may arrive as a floating-point number; the fraction is cut off, so 1048576.0 becomes
  // 1048576.
  const qint64 bytes = size.is_number_float() ? qint64(size.get<double>()) : size.get<qint64>();
  return LocalStreamHandle{fromStd(url.get<std::string>()), fromStd(token.get<std::string>()), bytes};
}

QString torrentEngineEventTypeText(TorrentEngineEventType type) {
  // The enum value is used directly as the index, which is why the table has to follow the enum's
  // order.
  return QString::fromLatin1(kEventTypeTexts[std::size_t(type)]);
}

// The inverse of torrentEngineEventTypeText, by exact, case-sensitive comparison. Text that
// matches no entry counts as taskProgress, so an unfamiliar event is handled as an ordinary update
// and does not raise.
TorrentEngineEventType parseTorrentEngineEventType(const QString &text) {
  for (std::size_t i = 0; i < kEventTypeTexts.size(); ++i) {
    if (text == QLatin1String(kEventTypeTexts[i])) return TorrentEngineEventType(i);
  }
  return TorrentEngineEventType::taskProgress;
}

QString TorrentEngineEvent::toString() const {
  return QStringLiteral("TorrentEngineEvent(") + torrentEngineEventTypeText(type) + QStringLiteral(", task: ") +
         taskId.value_or(QStringLiteral("null")) + QLatin1Char(')');
}

TorrentEngineEvent parseTorrentEngineEvent(const JsonMap &map) {
  TorrentEngineEvent event;
  const JsonMap &snapshot = valueAt(map, "snapshot");
  // Stays unset unless the event carries an object, so listeners must test for it before reading
  // task data.
  if (snapshot.is_object()) event.snapshot = TorrentTaskSnapshot::fromMap(snapshot);
  event.type = parseTorrentEngineEventType(textAt(map, "type"));
  event.taskId = Json::stringOrNull(valueAt(map, "taskId"));
  return event;
}

// The numbers are not consecutive (0, 1, 4, 6, 7), so casting the enum would give wrong values:
// normal has position 2 but is sent as 4.
int filePriorityNumber(FilePriority priority) {
  switch (priority) {
    case FilePriority::skip:
      return 0;
    case FilePriority::low:
      return 1;
    case FilePriority::normal:
      return 4;
    case FilePriority::high:
      return 6;
    case FilePriority::maximum:
      return 7;
  }
  // Reached only by a value outside the enumerators, which then counts as normal.
  return 4;
}

// Accepts a number, a number as text or a name: 6, "6" and " high " all give high. Whatever
// matches nothing, such as 5, "High" or null, gives normal.
FilePriority parseFilePriority(const JsonMap &value) {
  static const std::array<FilePriority, 5> all{FilePriority::skip, FilePriority::low, FilePriority::normal,
                                               FilePriority::high, FilePriority::maximum};
  // Parallel to the array above: position i in both must mean the same priority.
  static const std::array<const char *, 5> names{"skip", "low", "normal", "high", "maximum"};
  std::optional<qint64> number;
  if (value.is_number()) number = Json::intOrNull(value);
  if (value.is_string()) {
    const QString text = fromStd(value.get<std::string>()).trimmed();
    number = Json::parseInt(text);
    // Names are tried only when the text is not a number, so "7" is looked up as a number below.
    if (!number) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (text == QLatin1String(names[i])) return all[i];
      }
    }
  }
  if (number) {
    for (FilePriority p : all) {
      // Looks the number up through filePriorityNumber, so both directions share one table of
      // values and cannot drift apart.
      if (filePriorityNumber(p) == *number) return p;
    }
  }
  return FilePriority::normal;
}

}  // namespace ovra

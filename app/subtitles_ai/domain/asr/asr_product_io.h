#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

namespace ovra {

// File steps shared by the products of speech-recognition subtitles. Each throws on failure; the stores
// that use them log and answer a miss.

// The whole file decoded as JSON.
nlohmann::json readProductJson(const QString &path);
// Writes through "<path>.tmp" (flushed) renamed over the target, so a reader never sees half a file.
void writeProductJson(const QString &path, const nlohmann::ordered_json &json);
// Writes the bytes directly to the path, flushed, creating its folder.
void writeProductInPlace(const QString &path, const QByteArray &bytes);

// A JSON value's text form: the string itself, "" for absent or null, else its JSON text.
QString productText(const nlohmann::json &object, const char *key);
// A JSON number as whole milliseconds (fraction dropped); none for anything else or out of range.
std::optional<qint64> productMillis(const nlohmann::json &value);
inline qint64 productWholeMillis(std::chrono::microseconds t) { return qint64(t.count() / 1000); }

// Every character outside [0-9A-Za-z._-] made "_" (case kept, runs not merged); "unknown" when empty.
QString pinFileSlug(QStringView text);

}  // namespace ovra

#pragma once

#include "app/subtitles/domain/subtitle_track.h"

#include <QString>

#include <optional>

namespace ovra {

// «ZH_tw» → "zh-Hant", «chi-TW» → "zh-Hant", «zh-Hans-CN» → "zh", «pt-BR» → "pt", «yue» → "".
QString normalizeSubtitleLanguage(const std::optional<QString> &text);
std::optional<SubtitleLanguage> subtitleLanguageInfo(const std::optional<QString> &text);
// The display name of a code, else the fallback.
QString subtitleLanguageName(const QString &code, const QString &fallback);
// The display name, else the code itself (empty for an empty code).
QString subtitleLanguageName(const QString &code);
// The language named in a subtitle file name after the media name: «Movie.chs&eng.srt» → 中文.
std::optional<SubtitleLanguage> languageFromSubtitleFileName(const QString &path);

// Path pieces as subtitle file names use them: the last segment after "\" or "/"; its base name cut
// before its last "." unless that dot opens the name; the extension after it, lower-cased.
QString subtitlePathFileName(const QString &path);
QString subtitlePathBaseName(const QString &path);
QString subtitlePathExtension(const QString &path);
// srt, ass, ssa or vtt (not sub: the player cannot show it as text).
bool isTextSubtitlePath(const QString &path);
// "forced", "sdh", "cc", "default", "full"
bool isSubtitleTag(const QString &word);

}  // namespace ovra

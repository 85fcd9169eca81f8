/*
 * Maps the many spellings of a language to one code and display name, and finds languages in
 * subtitle file names. Every lookup goes through the normaliser, which tries the full tag in the
 * alias table before falling back to its first part. The file name search cuts the path with the
 * helpers here and feeds the pieces to the same lookup. The tables are built on first use and
 * never change afterwards.
 */
#include "app/subtitles/domain/subtitle_language.h"

#include "app/subtitles/domain/subtitle_patterns.h"

#include <QHash>

namespace ovra {

namespace {

// Keys must be lower case with hyphens, because the lookup key is brought to that form first. A
// new code also needs a row in the display names, or its code is shown instead.
const QHash<QString, QString> &aliasTable() {
  static const QHash<QString, QString> table = [] {
    const std::vector<std::pair<const char *, std::vector<const char *>>> rows{
        {"zh", {"zh", "zho", "chi", "cn", "chs", "sc", "hans", "gb", "zh-cn", "zh-sg"}},
        {"zh-Hant", {"zht", "cht", "tc", "hant", "zh-tw", "zh-hk", "zh-mo", "big5"}},
        {"en", {"en", "eng"}},
        {"ja", {"ja", "jpn", "jp"}},
        {"ko", {"ko", "kor", "kr"}},
        {"fr", {"fr", "fra", "fre"}},
        {"de", {"de", "deu", "ger"}},
        {"es", {"es", "spa"}},
        {"it", {"it", "ita"}},
        {"ru", {"ru", "rus"}},
        {"pt", {"pt", "por"}},
        {"ar", {"ar", "ara"}},
        {"th", {"th", "tha"}},
        {"vi", {"vi", "vie"}},
        {"id", {"id", "ind"}},
        {"ms", {"ms", "msa", "may"}},
        {"tr", {"tr", "tur"}},
        {"pl", {"pl", "pol"}},
        {"nl", {"nl", "nld", "dut"}},
        {"hi", {"hi", "hin"}},
    };
    QHash<QString, QString> out;
    for (const auto &[code, keys] : rows) {
      for (const char *key : keys) {
        out.insert(QString::fromLatin1(key), QString::fromLatin1(code));
      }
    }
    return out;
  }();
  return table;
}

const QHash<QString, QString> &displayNames() {
  static const QHash<QString, QString> names{
      {QStringLiteral("zh"), QStringLiteral("中文")},
      {QStringLiteral("zh-Hant"), QStringLiteral("繁體中文")},
      {QStringLiteral("en"), QStringLiteral("English")},
      {QStringLiteral("ja"), QStringLiteral("日本語")},
      {QStringLiteral("ko"), QStringLiteral("한국어")},
      {QStringLiteral("fr"), QStringLiteral("Français")},
      {QStringLiteral("de"), QStringLiteral("Deutsch")},
      {QStringLiteral("es"), QStringLiteral("Español")},
      {QStringLiteral("it"), QStringLiteral("Italiano")},
      {QStringLiteral("ru"), QStringLiteral("Русский")},
      {QStringLiteral("pt"), QStringLiteral("Português")},
      {QStringLiteral("ar"), QStringLiteral("العربية")},
      {QStringLiteral("th"), QStringLiteral("ไทย")},
      {QStringLiteral("vi"), QStringLiteral("Tiếng Việt")},
      {QStringLiteral("id"), QStringLiteral("Bahasa Indonesia")},
      {QStringLiteral("ms"), QStringLiteral("Bahasa Melayu")},
      {QStringLiteral("tr"), QStringLiteral("Türkçe")},
      {QStringLiteral("pl"), QStringLiteral("Polski")},
      {QStringLiteral("nl"), QStringLiteral("Nederlands")},
      {QStringLiteral("hi"), QStringLiteral("हिन्दी")},
  };
  return names;
}

}  // namespace

// An empty result means the language is unknown, whether the input was absent, blank or not in the
// table.
QString normalizeSubtitleLanguage(const std::optional<QString> &text) {
  const QString key = ecmaTrimmed(text.value_or(QString())).toLower().replace(u'_', u'-');
  if (key.isEmpty()) {
    return key;
  }
  const QHash<QString, QString> &aliases = aliasTable();
  // The full key comes first because some regional tags have their own entry: "zh-tw" is found
  // here as zh-Hant.
  if (const auto it = aliases.constFind(key); it != aliases.constEnd()) {
    return *it;
  }
  const QStringList pieces = key.split(u'-');
  // "pt-br" has no entry, so "pt" decides and the region is dropped.
  const auto it = aliases.constFind(pieces.first());
  if (it == aliases.constEnd()) {
    return {};
  }
  // Only Chinese needs a further look at the region; an alias already mapped to zh-Hant also
  // returns here.
  if (*it != u"zh") {
    return *it;
  }
  static const QStringList traditional{QStringLiteral("tw"), QStringLiteral("hk"), QStringLiteral("mo"),
                                       QStringLiteral("hant")};
  // Just the last part counts: "chi-tw" ends in "tw" and gives zh-Hant, while "zh-hans-cn" ends in
  // "cn" and gives zh.
  if (pieces.size() >= 2 && traditional.contains(pieces.last())) {
    return QStringLiteral("zh-Hant");
  }
  return QStringLiteral("zh");
}

std::optional<SubtitleLanguage> subtitleLanguageInfo(const std::optional<QString> &text) {
  const QString code = normalizeSubtitleLanguage(text);
  if (code.isEmpty()) {
    return std::nullopt;
  }
  return SubtitleLanguage{code, displayNames().value(code, code)};
}

// Accepts any alias, not only codes: "eng" gives English.
QString subtitleLanguageName(const QString &code, const QString &fallback) {
  const auto info = subtitleLanguageInfo(code);
  return info ? info->name : fallback;
}

QString subtitleLanguageName(const QString &code) { return subtitleLanguageName(code, code); }

std::optional<SubtitleLanguage> languageFromSubtitleFileName(const QString &path) {
  const QStringList pieces = subtitlePathBaseName(path).split(u'.');
  // Goes from the end towards the media name, so "Movie.fr.en.srt" gives English. Index 0 is left
  // out because it is the title: "It.srt" isn't taken for Italian, and "en.srt" gives no language
  // either.
  for (qsizetype i = pieces.size() - 1; i >= 1; --i) {
    const QString piece = ecmaTrimmed(pieces[i]);
    if (piece.isEmpty()) {
      continue;
    }
    // The whole piece is tried before it is split, so a tag such as "zh-TW" keeps its region.
    if (auto info = subtitleLanguageInfo(piece)) {
      return info;
    }
    // For "chs&eng" the first part that is recognised wins, so only one language of a bilingual
    // file is reported.
    for (const QString &part : piece.split(subtitle_patterns::compiled(subtitle_patterns::Id::fileNameLanguagePart))) {
      if (auto info = subtitleLanguageInfo(part)) {
        return info;
      }
    }
  }
  return std::nullopt;
}

QString subtitlePathFileName(const QString &path) {
  QString normalized = path;
  // Both separators count on every platform, whatever system the path came from.
  normalized.replace(u'\\', u'/');
  // Without a slash lastIndexOf gives -1, so mid(0) returns the whole name; a path ending in a
  // slash gives an empty name.
  return normalized.mid(normalized.lastIndexOf(u'/') + 1);
}

QString subtitlePathBaseName(const QString &path) {
  const QString name = subtitlePathFileName(path);
  const qsizetype dot = name.lastIndexOf(u'.');
  // The base name and the extension use the same dot rule, so ".srt" is a base name with no
  // extension.
  return dot > 0 ? name.left(dot) : name;
}

QString subtitlePathExtension(const QString &path) {
  const QString name = subtitlePathFileName(path);
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot > 0 ? name.mid(dot + 1).toLower() : QString();
}

bool isTextSubtitlePath(const QString &path) {
  static const QStringList text{QStringLiteral("srt"), QStringLiteral("ass"), QStringLiteral("ssa"),
                                QStringLiteral("vtt")};
  // The extension arrives in lower case, so "Movie.SRT" matches too.
  return text.contains(subtitlePathExtension(path));
}

// The comparison is exact, so the word must already be in lower case: "SDH" isn't matched.
bool isSubtitleTag(const QString &word) {
  static const QStringList tags{QStringLiteral("forced"), QStringLiteral("sdh"), QStringLiteral("cc"),
                                QStringLiteral("default"), QStringLiteral("full")};
  return tags.contains(word);
}

}  // namespace ovra

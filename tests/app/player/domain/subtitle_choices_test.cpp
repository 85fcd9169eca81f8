/*
 * Checks how a catalog of subtitle tracks turns into what the player loads, what the menu lists,
 * and what may be translated or deleted. The first test takes one catalog through
 * buildPlayerSubtitleTracks and feeds the resulting map to buildSubtitleChoices, once before the
 * player has reported tracks and once after. The second applies the panel's rules to hand-made
 * tracks and catalogs. Both depend on the id forms set by the two helpers, a "local:" prefix with
 * the path and an "embedded:" prefix with the index.
 */
#include "app/player/domain/player_track_map.h"
#include "app/subtitles/domain/subtitle_panel_rules.h"
#include "player_test_support.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

// The id starts with "local:" whatever the source, so a torrent file is also found under
// "local:/v/...". The name is what follows the last slash, or the whole path if there is none.
SubtitleTrack fileTrack(const QString &path, SubtitleSourceType source = SubtitleSourceType::local,
                        const QString &language = {}) {
  SubtitleTrack track;
  track.id = QStringLiteral("local:") + path;
  track.name = path.mid(path.lastIndexOf(u'/') + 1);
  track.source = source;
  track.format = subtitleFormatOfPath(path);
  track.language = language;
  track.path = path;
  return track;
}

// An embedded track has no path; it is told apart by its index.
SubtitleTrack embeddedTrack(int index, bool bitmap = false) {
  SubtitleTrack track;
  track.id = QStringLiteral("embedded:%1").arg(index);
  track.name = QStringLiteral("Track %1").arg(index);
  track.source = SubtitleSourceType::embedded;
  track.format = SubtitleFormat::ass;
  track.embeddedIndex = index;
  track.isBitmap = bitmap;
  return track;
}

TEST(SubtitleChoices, TrackMapAndMenuEntries) {
  // The name ends in .srt, so by its path it looks like a text subtitle; only the bitmap flag can
  // keep it out.
  SubtitleTrack bitmap = fileTrack(QStringLiteral("/v/Movie.pgs.srt"));
  bitmap.isBitmap = true;
  const SubtitleCatalog catalog{
      {embeddedTrack(0),
       fileTrack(QStringLiteral("/v/Movie.en.srt"), SubtitleSourceType::torrent, QStringLiteral("en")), bitmap,
       fileTrack(QStringLiteral("/v/Movie.ass"))},
      std::nullopt};
  // Of the four tracks only two become player files: the embedded one and the bitmap are left out.
  // Numbering runs over the kept files, so Movie.ass, fourth in the catalog, is "ext:1".
  const PlayerTrackMap map = buildPlayerSubtitleTracks(catalog);
  ASSERT_EQ(map.files().size(), 2);
  EXPECT_EQ(map.entries()[0].first, QStringLiteral("ext:0"));
  EXPECT_EQ(map.files()[0].language, QStringLiteral("en"));
  // An empty language in the catalog is passed on as no language.
  EXPECT_EQ(map.files()[1].language, std::nullopt);
  EXPECT_EQ(map.entries()[1].second.path, QStringLiteral("/v/Movie.ass"));
  EXPECT_EQ(map.playerIdOfTrack(QStringLiteral("local:/v/Movie.ass")), QStringLiteral("ext:1"));

  // Nothing loaded yet: files are listed with their reason, and the embedded track from the catalog.
  QList<SubtitleChoice> choices = buildSubtitleChoices(catalog, map, NativePlayerTrackSet::empty());
  // Two files and one embedded track; the bitmap file is not listed at all.
  ASSERT_EQ(choices.size(), 3);
  EXPECT_EQ(choices[0].id, QStringLiteral("local:/v/Movie.en.srt"));
  EXPECT_EQ(choices[0].sourceLabel, QStringLiteral("资源字幕"));
  EXPECT_EQ(choices[0].languageLabel, QStringLiteral("English"));
  EXPECT_EQ(choices[0].formatLabel, QStringLiteral("SRT"));
  EXPECT_EQ(choices[0].reason, QStringLiteral("播放器尚未加载该字幕"));
  EXPECT_EQ(choices[2].reason, QStringLiteral("播放器尚未加载内嵌字幕"));
  EXPECT_EQ(choices[2].sourceLabel, QStringLiteral("内嵌字幕"));
  EXPECT_FALSE(choices[2].loaded);

  // The player's tracks: titles fall back from label to name to language to "字幕".
  NativePlayerTrackSet set;
  // Each row gives id, label, language, format and source. Labels and languages are left out in
  // different combinations, so every step of the title fallback is reached.
  set.tracks = {
      {QStringLiteral("ext:0"), QString(), QStringLiteral("en"), QStringLiteral("srt"), NativeSubtitleSource::external},
      {QStringLiteral("mk:3"), QString(), QStringLiteral("ja"), QStringLiteral("ass"), NativeSubtitleSource::embedded},
      {QStringLiteral("mk:4"), QString(), QString(), QStringLiteral("unknown"), NativeSubtitleSource::embedded, false,
       true, true},
      {QStringLiteral("mk:5"), QStringLiteral("Signs"), QStringLiteral("xx"), QString(),
       NativeSubtitleSource::embedded}};
  set.selectedId = QStringLiteral("mk:3");
  choices = buildSubtitleChoices(catalog, map, set);
  ASSERT_EQ(choices.size(), 5);  // four loaded, ext:1 not loaded, no catalog embedded entries
  // "ext:0" leads back through the map to its catalog track, which supplies the file name as title
  // as well as the source and path the player does not report.
  EXPECT_EQ(choices[0].title, QStringLiteral("Movie.en.srt"));
  EXPECT_EQ(choices[0].sourceLabel, QStringLiteral("资源字幕"));
  EXPECT_EQ(choices[0].sourceType, SubtitleSourceType::torrent);
  EXPECT_EQ(choices[0].path, QStringLiteral("/v/Movie.en.srt"));
  // No label and no catalog name, so the language "ja" is spelled out as the title.
  EXPECT_EQ(choices[1].title, QStringLiteral("日本語"));
  EXPECT_TRUE(choices[1].selected);
  EXPECT_EQ(choices[2].title, QStringLiteral("字幕"));
  // The format "unknown" is shown as an empty label, not as a word.
  EXPECT_EQ(choices[2].formatLabel, QString());
  EXPECT_TRUE(choices[2].isBitmap);
  EXPECT_EQ(choices[3].title, QStringLiteral("Signs"));
  // A language code without a known name is shown as it stands.
  EXPECT_EQ(choices[3].languageLabel, QStringLiteral("xx"));
  // A file the player has not loaded keeps its catalog id, not "ext:1", and comes after the loaded
  // tracks.
  EXPECT_EQ(choices[4].id, QStringLiteral("local:/v/Movie.ass"));
  EXPECT_FALSE(choices[4].loaded);
  EXPECT_EQ(choices[4].toString(),
            QStringLiteral("SubtitleChoice(local:/v/Movie.ass, Movie.ass, 播放器尚未加载该字幕)"));
}

// Covers the choice of a track to translate, the refusal to delete, and the changes to the catalog
// when tracks leave or join.
TEST(SubtitlePanelRules, TranslationSourceAndDeletion) {
  const QString video = QStringLiteral("/v/Movie.mkv");
  const std::optional<QString> exportPath = QStringLiteral("/v/Movie.zh.srt");  // the video's own export
  SubtitleTrack bitmap = embeddedTrack(1, true);
  const SubtitleTrack generated =
      generatedSubtitleTrack(QStringLiteral("/v/live.srt"), QStringLiteral("en"), QStringLiteral("原文字幕（生成中）"));
  const SubtitleTrack ownExport = fileTrack(*exportPath);
  // Plays the record of exports: it says yes to this one path only.
  const OwnExportCheck recordedExport = [&](const QString &path) { return path == *exportPath; };
  // Has the same path as the own export but comes with the resource. The path check alone would
  // reject it, so the source has to count too.
  const SubtitleTrack shippedExport = fileTrack(*exportPath, SubtitleSourceType::torrent);
  const SubtitleTrack english = fileTrack(QStringLiteral("/v/Movie.en.srt"));
  const SubtitleTrack embedded = embeddedTrack(0);
  // Without an index an embedded track cannot be told from the others in the video, so it must not
  // be picked.
  SubtitleTrack noIndex = embeddedTrack(2);
  noIndex.embeddedIndex.reset();

  struct Case {
    const char *name;
    QList<SubtitleTrack> tracks;
    std::optional<SubtitleTrack> shown;
    std::optional<QString> expectedId;
  };
  // The shown track comes first if it is usable, even when a file stands before it in the list.
  // Otherwise files go before embedded tracks whatever the list order, as in the fifth row, where
  // the embedded track is listed first and the English file is still taken. Own exports, generated
  // tracks and bitmaps are passed over; if nothing else is left, there is no source.
  const std::vector<Case> cases{
      {"shown readable track wins", {english, embedded}, embedded, embedded.id},
      {"shown own export is skipped", {ownExport, english}, ownExport, english.id},
      {"shown generated track is skipped", {generated, embedded}, generated, embedded.id},
      {"bitmap and index-less embedded are never sources", {bitmap, noIndex}, std::nullopt, std::nullopt},
      {"file tracks before embedded", {embedded, english}, std::nullopt, english.id},
      {"a resource's own zh.srt is a source", {shippedExport}, std::nullopt, shippedExport.id},
      {"nothing", {}, std::nullopt, std::nullopt},
  };
  for (const Case &c : cases) {
    const auto chosen = chooseTranslationSourceTrack(c.tracks, c.shown, video, recordedExport);
    EXPECT_EQ(chosen ? std::optional<QString>(chosen->id) : std::nullopt, c.expectedId) << c.name;
  }

  // Fills only the source type and path, the two fields these deletion cases differ in.
  const auto choice = [](SubtitleSourceType type, std::optional<QString> path) {
    SubtitleChoice c;
    c.sourceType = type;
    c.path = std::move(path);
    return c;
  };
  const QString refusal = QStringLiteral("内嵌 / 资源自带的字幕无法删除");
  EXPECT_EQ(deleteRefusal(choice(SubtitleSourceType::embedded, std::nullopt), video), refusal);
  EXPECT_EQ(deleteRefusal(choice(SubtitleSourceType::torrent, QStringLiteral("/v/a.srt")), video), refusal);
  EXPECT_EQ(deleteRefusal(choice(SubtitleSourceType::local, QString()), video), refusal);
  // A local choice that points at the video is refused, or deleting the subtitle would take the
  // video itself.
  EXPECT_EQ(deleteRefusal(choice(SubtitleSourceType::local, video), video), refusal);
  // No text means the deletion is allowed.
  EXPECT_EQ(deleteRefusal(choice(SubtitleSourceType::local, QStringLiteral("/v/a.srt")), video), std::nullopt);

  const SubtitleCatalog catalog{{embedded, english, ownExport}, english};
  // Paths are compared in cleaned form, so "/v/./Movie.en.srt" removes "/v/Movie.en.srt". As that
  // track was also the automatic choice, the choice is cleared with it.
  SubtitleCatalog after = catalogWithout(catalog, QStringLiteral("/v/./Movie.en.srt"), english);
  EXPECT_EQ(after.tracks, (QList<SubtitleTrack>{embedded, ownExport}));
  EXPECT_FALSE(after.autoSelected.has_value());
  after = catalogWithout(catalog, *exportPath, english);
  // Removing a different track leaves the automatic choice alone.
  EXPECT_EQ(after.autoSelected, english);
  // Adding a track already in the catalog moves it to the end; generated tracks go when replaced.
  after = catalogWithTrack(SubtitleCatalog{{english, generated, embedded}, std::nullopt}, english, true);
  EXPECT_EQ(after.tracks, (QList<SubtitleTrack>{embedded, english}));
  // The added track also becomes the automatic choice, though the catalog started without one.
  EXPECT_EQ(after.autoSelected, english);

  // The name is cut at backslashes as well, and "Movie.zh.srt" then gives the language from its
  // middle part and the format from its last.
  const SubtitleTrack local = localSubtitleTrackFor(QStringLiteral("C:\\v\\Movie.zh.srt"));
  EXPECT_EQ(local.name, QStringLiteral("Movie.zh.srt"));
  EXPECT_EQ(local.language, QStringLiteral("zh"));
  EXPECT_EQ(local.format, SubtitleFormat::srt);
  // These labels are in Chinese, unlike the menu above, which names the same code "日本語". A code
  // without an entry, such as "fr", is returned unchanged.
  EXPECT_EQ(sourceLanguageLabel(QStringLiteral("ja")), QStringLiteral("日语"));
  EXPECT_EQ(sourceLanguageLabel(QStringLiteral("fr")), QStringLiteral("fr"));
  // The order is part of the check, since string lists are compared element by element.
  EXPECT_EQ(sourceLanguageChoices(),
            (QStringList{QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ko"), QStringLiteral("ru")}));
}

}  // namespace
}  // namespace ovra

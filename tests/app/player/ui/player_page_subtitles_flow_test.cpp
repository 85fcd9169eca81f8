#include "app/player/domain/player_service.h"
#include "app/player/domain/readiness/streaming_readiness.h"
#include "app/player/domain/windows_player.h"
#include "app/player/ui/player_page.h"
#include "app/player/ui/player_page_state.h"
#include "app/player/ui/player_subtitle_binding.h"
#include "app/subtitles/domain/subtitle_test_support.h"
#include "app/subtitles_ai/ui/subtitle_ai_row_state.h"
#include "app/subtitles_ai/ui/subtitle_ai_row_view.h"
#include "subtitle_page_test_host.h"
#include "support/media/test_media.h"
#include "support/player/fake_downloads_port.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace ovra {
namespace {

using ovra::testing::testMedia;
using ovra::testing::waitUntil;

// The real page with the subtitle side attached as the app attaches it: the "字幕" pill opens the panel,
// which lists what detection found beside the file, and an entry chosen there is what the player shows.
TEST(PlayerPageSubtitles, PillOpensThePanelAndAnEntryIsShown) {
  QTemporaryDir folder;
  const QString video = folder.filePath(QStringLiteral("Movie.mkv"));
  ASSERT_TRUE(QFile::copy(testMedia().mkv, video));
  {
    QFile srt(folder.filePath(QStringLiteral("Movie.en.srt")));
    ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
    srt.write("1\n00:00:00,100 --> 00:00:02,900\nBESIDE THE FILE\n");
  }
  WindowsPlayer backend(MpvKernel::Options{{"ao", "null"}, {"vo", "null"}});
  PlayerService player(backend);
  StreamingReadiness readiness([] { return RemoteConfig::bundled(); }, Clock::system(), TimerSource::system());
  auto downloads = std::make_shared<testing::FakeDownloadsPort>();
  downloads->putTask(PlayerTaskEntry{QStringLiteral("t1"), PlayerTaskStatus::completed, 1.0, 1, 1, std::nullopt},
                     {QStringLiteral("res-1"), QStringLiteral("res-1_0"), QStringLiteral("Movie.mkv"), video,
                      QFileInfo(video).size(), true});
  auto service = std::make_shared<SubtitleService>(
      std::vector<std::shared_ptr<SubtitleProvider>>{std::make_shared<SubtitleLocalProvider>()},
      [] { return RemoteConfig::bundled(); }, nullptr);
  auto book = std::make_shared<SubtitleTrackBook>();
  SubtitleCatalogDetector detector(service, book);
  QStringList toasts;
  PlayerPageEnv env;
  env.player = &player;
  env.readiness = &readiness;
  env.downloads = downloads.get();
  env.subtitles = &detector;
  env.track = [](const QString &, const EventPropertyMap &) {};
  env.reportError = [](const AppErrorPtr &, const QString &) {};
  env.toast = [&toasts](const QString &message, PlayerToastTone) { toasts << message; };
  env.pop = [] {};

  PlayerPage page(env, QStringLiteral("t1"), std::nullopt, std::nullopt);
  page.resize(1100, 700);  // not shown: the offscreen platform has no OpenGL for the video view
  PlayerSubtitleBinding::Services services;
  services.subtitles = service;
  services.book = book;
  auto asr = std::make_shared<SubtitleAsrController>();
  services.ai = [asr](PlayerSubtitleAiPage &subtitles) -> std::unique_ptr<PlayerSubtitleAi> {
    return std::make_unique<SubtitleAiRowState>(subtitles, asr.get(), nullptr);
  };
  services.downloads = downloads;
  auto *binding = new PlayerSubtitleBinding(page, services);
  ASSERT_TRUE(waitUntil([&] { return page.state().isActive() && player.currentTrackSet().tracks.size() == 3; }));

  QWidget *pill = page.findChild<QWidget *>(QStringLiteral("player-subtitle-button"));
  ASSERT_NE(pill, nullptr);
  QTest::mouseClick(pill, Qt::LeftButton);
  ASSERT_TRUE(page.state().fields().subtitlePanelOpen);
  SubtitlePanel *panel = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (SubtitlePanel *p : page.findChildren<SubtitlePanel *>()) {
      if (p->isVisibleTo(&page) && !p->findChildren<SubtitleEntryRow *>().isEmpty()) {
        panel = p;
      }
    }
    return panel != nullptr;
  }));
  // The AI row is the page's AI side's own view, which the panel asks for.
  EXPECT_NE(panel->findChild<SubtitleAiRowView *>(), nullptr);
  SubtitleEntryRow *besideFile = nullptr;
  for (SubtitleEntryRow *row : panel->findChildren<SubtitleEntryRow *>()) {
    if (row->choice().title == u"Movie.en.srt") {
      besideFile = row;
    }
  }
  ASSERT_NE(besideFile, nullptr);
  EXPECT_EQ(besideFile->choice().sourceType, SubtitleSourceType::local);
  // The panel rebuilds its rows when the selection changes: the row clicked here is gone afterwards.
  const QString chosenId = besideFile->choice().id;
  QTest::mouseClick(besideFile, Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return player.currentState().selectedSubtitleId == chosenId; }));
  // The panel follows the selection: the entry is checked once the player reports it.
  EXPECT_TRUE(waitUntil([&] {
    for (SubtitlePanel *p : page.findChildren<SubtitlePanel *>()) {
      for (SubtitleEntryRow *row : p->findChildren<SubtitleEntryRow *>()) {
        if (p->isVisibleTo(&page) && row->choice().selected && row->choice().title == u"Movie.en.srt") {
          return true;
        }
      }
    }
    return false;
  }));
  EXPECT_EQ(binding->catalog().tracks.size(), 1);
  EXPECT_EQ(binding->catalog().tracks[0].source, SubtitleSourceType::local);
}

}  // namespace
}  // namespace ovra

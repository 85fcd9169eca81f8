/*
 * Stands in for the player page in subtitle tests: it implements the page's host interface over a
 * real player, detection service and controllers, and answers dialogs, sheets, the file picker and
 * sign-in from fields a test fills in beforehand. What the code under test asks of the page is
 * kept in counters and lists for the test to read. A test starts with openFile, which detects
 * subtitles and hands the catalog to openPlayer; operations that reload the film come through
 * openPlayer too, so both paths replace the same catalog and track map. The host has to outlive
 * the state and the AI row, which point into it.
 */
#pragma once

#include "app/player/domain/player_service.h"
#include "app/player/domain/windows_player.h"
#include "app/player/ui/player_subtitle_host.h"
#include "app/player/ui/player_subtitle_state.h"
#include "app/subtitles/domain/subtitle_import.h"
#include "app/subtitles/domain/subtitle_service.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_controller.h"
#include "app/subtitles_ai/domain/mt/subtitle_mt_controller.h"
#include "app/subtitles_ai/ui/subtitle_ai_row_state.h"
#include "support/fake_service/await_task.h"
#include "support/player/player_test_host.h"
#include "support/wait.h"

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <deque>
#include <memory>

namespace ovra::testing {

class QueuedPicker final : public SubtitleFilePicker {
 public:
  // Read on each call and not used up, so one answer serves repeated picks until the test replaces
  // it; left unset, the picker gives no file.
  std::optional<QString> answer;
  QCoro::Task<std::optional<QString>> pickSubtitleFile() override { co_return answer; }
};

// The player page as the subtitle operations see it: a real player over libmpv, a real detection
// service over real files, the real controllers; dialogs, sheets and sign-in answer from scripts.
class SubtitlePageTestHost final : public PlayerSubtitleHost {
 public:
  // A null backend means the silent libmpv one. The initialiser of mt_ already asks storage for a
  // path, so storage has to stay declared above the private members. The lambdas capture this and
  // parse config when called, so a test may change config after construction.
  explicit SubtitlePageTestHost(std::unique_ptr<WindowsPlayer> backend = nullptr)
      : host_(backend ? std::unique_ptr<NativePlayer>(std::move(backend))
                      : std::unique_ptr<NativePlayer>(PlayerTestHost::silentLibmpv())),
        service_(
            {std::make_shared<SubtitleEmbeddedProvider>(std::make_shared<NoEmbeddedSubtitleProbe>()),
             std::make_shared<SubtitleLocalProvider>()},
            [this] { return RemoteConfig::fromResponse(config); }, nullptr),
        mt_(QDir(storage.filePath(QStringLiteral("subtitle_mt"))), nullptr,
            [this] { return RemoteConfig::fromResponse(config); }) {}

  ~SubtitlePageTestHost() override {
    // Members are destroyed only after this body, so code that asks isMounted() while the player
    // and then the backend are released gets false and still finds the service and controllers
    // alive.
    mounted = false;
    host_.player.reset();
    host_.backend.reset();
  }

  // Scripted state.
  QTemporaryDir storage;
  nlohmann::json config = nlohmann::json::object();
  bool mounted = true;
  bool panelOpen = true;
  std::optional<PlayerSubtitleSession> currentSession;
  // Signed in by default; a test clears it to act as a guest.
  std::optional<QString> userId = QStringLiteral("u1");
  bool vip = false;
  SubtitleDeviceState device;
  bool wifiOnly = false;
  std::optional<bool> feedComplete;
  // Taken from the front, one per dialog; an empty queue answers false. With {true} the first
  // confirmation is accepted and a second one is refused.
  std::deque<bool> confirmAnswers;
  std::deque<std::optional<QString>> languageAnswers;
  bool sheetRescan = true;
  QueuedPicker picker;

  // What the page did.
  std::vector<std::pair<QString, AppNoticeKind>> toasts;
  std::vector<SubtitleConfirm> confirms;
  std::vector<std::pair<QString, JsonMap>> events;
  int languageSheets = 0;
  int logins = 0;
  int rebuilds = 0;
  int opens = 0;

  SubtitleCatalog currentCatalog;
  PlayerTrackMap currentTracks;
  SubtitleAsrController asr;

  PlayerService &player() { return *host_.player; }
  WindowsPlayer &backend() { return host_.libmpv(); }
  SubtitleMtController &mt() { return mt_; }
  SubtitleService &service() { return service_; }

  // The page's first open: detect, then open the player with the catalog.
  void openFile(const PlayerSubtitleSession &session) {
    // session() answers from this field, so it is set before detection and opening start.
    currentSession = session;
    const Result<SubtitleCatalog> catalog = awaitTask(service_.detect(
        session.localPath, session.fileName, session.resourceId, session.resourceFileId, session.vaulted));
    // A failed detection still opens the film, only with an empty catalog and so without external
    // subtitles.
    awaitTask(openPlayer(session, catalog.isSuccess() ? catalog.value() : SubtitleCatalog::empty()));
  }
  QStringList toastTexts() const {
    QStringList out;
    for (const auto &t : toasts) {
      out.append(t.first);
    }
    return out;
  }

  bool isMounted() const override { return mounted; }
  std::optional<PlayerSubtitleSession> session() const override { return currentSession; }
  SubtitleCatalog catalog() const override { return currentCatalog; }
  PlayerTrackMap playerTracks() const override { return currentTracks; }
  PlayerService *playerService() const override { return host_.player.get(); }
  bool subtitlePanelOpen() const override { return panelOpen; }
  // Both parameters are taken by value: they live in the coroutine frame and are still needed
  // after the first co_await.
  QCoro::Task<> openPlayer(PlayerSubtitleSession session, SubtitleCatalog catalog) override {
    ++opens;
    // Replaced before the player is asked to open, so catalog() and playerTracks() already
    // describe the new film during the open and keep doing so if it fails.
    currentCatalog = catalog;
    currentTracks = buildPlayerSubtitleTracks(catalog);
    const Result<void> opened =
        co_await host_.player->open(session.localPath, PlayerDuration(0), currentTracks.nativeSubtitles());
    if (opened.isFailure() || !catalog.autoSelected) {
      co_return;
    }
    // The catalog and the player use different ids for a track; one the map has no player id for
    // is left unselected.
    if (const auto id = currentTracks.playerIdOfTrack(catalog.autoSelected->id)) {
      co_await host_.player->selectSubtitle(*id);
    }
  }
  void rebuild() override { ++rebuilds; }
  void showToast(const QString &text, AppNoticeKind tone) override { toasts.emplace_back(text, tone); }
  QCoro::Task<bool> confirm(SubtitleConfirm request) override {
    // Recorded before the answer is chosen, so a refused dialog can be checked as well.
    confirms.push_back(request);
    bool answer = false;
    if (!confirmAnswers.empty()) {
      answer = confirmAnswers.front();
      confirmAnswers.pop_front();
    }
    co_return answer;
  }
  QCoro::Task<std::optional<QString>> chooseSourceLanguage() override {
    ++languageSheets;
    std::optional<QString> answer;
    // An empty queue and a queued nullopt both count as a dismissed sheet; queuing nullopt lets a
    // test dismiss the first sheet and choose in the second.
    if (!languageAnswers.empty()) {
      answer = languageAnswers.front();
      languageAnswers.pop_front();
    }
    co_return answer;
  }
  QCoro::Task<bool> showSubtitleSourceSheet() override { co_return sheetRescan; }
  QCoro::Task<> pushLogin() override {
    // Only counted: userId stays as it was, so a test that wants a successful sign-in sets it
    // itself.
    ++logins;
    co_return;
  }
  SubtitleService &subtitleService() override { return service_; }
  SubtitleFilePicker &subtitleFilePicker() override { return picker; }
  QString subtitlesDir() const override { return storage.filePath(QStringLiteral("subtitles")); }
  RemoteConfig remoteConfig() const override { return RemoteConfig::fromResponse(config); }
  void trackAnalytics(const QString &event, const JsonMap &properties) override {
    events.emplace_back(event, properties);
  }
  std::optional<QString> currentUserId() const override { return userId; }
  QCoro::Task<bool> readIsVipMember() override { co_return vip; }
  std::function<SubtitleDeviceState()> deviceStateReader() const override {
    // The reader looks at the field on each call, so a later change to device is seen by code that
    // already holds the reader.
    return [this] { return device; };
  }
  std::function<bool()> wifiOnlyReader() const override {
    return [this] { return wifiOnly; };
  }
  // The id is ignored; one scripted value answers for every session.
  std::optional<bool> streamingSessionComplete(const QString &) const override { return feedComplete; }

 private:
  PlayerTestHost host_;
  SubtitleService service_;
  SubtitleMtController mt_;
};

// Gives the state the page's AI row over the host's two controllers, as the app's module does.
inline SubtitleAiRowState &attachAiRow(PlayerSubtitleState &state, SubtitlePageTestHost &host) {
  auto row = std::make_unique<SubtitleAiRowState>(state, &host.asr, &host.mt());
  // Taken before the move, because row is null afterwards. The object itself stays where it is
  // when its unique_ptr moves, so the reference is valid as long as the row lives.
  SubtitleAiRowState &attached = *row;
  state.setAi(std::move(row));
  return attached;
}

}  // namespace ovra::testing

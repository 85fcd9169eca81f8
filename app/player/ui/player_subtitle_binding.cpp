/*
 * Connects the subtitle side to one player page, acting as the host through which the subtitle
 * state reaches the page's session, catalog, dialogs and settings. Each changed() of the page
 * binds the AI row once a file is open, moves the overlay along and offers the panel a new model;
 * the panel's handlers lead back into the state and the AI row. The binding is a child of the
 * page, and it reads the page through a guarded pointer that is tested before most uses.
 */
#include "app/player/ui/player_subtitle_binding.h"

#include "app/core/storage_service.h"
#include "app/player/domain/player_service.h"
#include "app/player/ui/player_page.h"
#include "app/player/ui/player_page_state.h"
#include "app/player/ui/player_views.h"
#include "app/player/ui/subtitle_sheets.h"

namespace ovra {

namespace {

// Panel actions run on after the click that started them; what escapes is logged, never lost.
QCoro::Task<> runLogged(QCoro::Task<> task) {
  // The task is a by-value parameter, so it lives in this coroutine's frame until it has finished,
  // although callers drop the task they get back.
  try {
    co_await std::move(task);
  } catch (...) {
    AppLogger(QStringLiteral("subtitle.service"))
        .warning(QStringLiteral("subtitle action failed"), {}, std::current_exception());
  }
}

}  // namespace

PlayerSubtitleBinding::PlayerSubtitleBinding(PlayerPage &page, Services services)
    : QObject(&page),
      page_(&page),
      services_(std::move(services)),
      state_(new PlayerSubtitleState(*this, this)),
      picker_(makeSubtitleFilePicker(&page)) {
  if (services_.ai) {
    // The AI row is built on the finished state, and the connections below look it up there, so it
    // has to be set before them.
    state_->setAi(services_.ai(*state_));
  }
  connect(&page.state(), &PlayerPageState::changed, this, &PlayerSubtitleBinding::onPageChanged);
  // A user's seek may leave recognition behind the playback position: the AI row hears of it.
  connect(&page.state(), &PlayerPageState::seekCompleted, this, [this](PlayerDuration position) {
    if (PlayerSubtitleAi *ai = state_->ai()) {
      ai->onSeek(position);
    }
  });
  if (PlayerService *player = playerService()) {
    if (PlayerSubtitleAi *ai = state_->ai()) {
      // The AI row is the receiver, so this connection ends with it, whichever of the row and the
      // player goes first.
      connect(player, &PlayerService::stateChanged, ai, &PlayerSubtitleAi::onPlayerState);
    }
    connect(player, &PlayerService::trackSetChanged, this, [this] { refreshPanel(false); });
  }
  // The more menu's rescan goes through the subtitle side, which tells the user what it found. The
  // binding is the page's child, so it outlives every call the page makes.
  page.state().setSubtitleRescan([this] { return state_->rescanSubtitles(); });
  runLogged(refreshNeighbours());
}

PlayerSubtitleBinding::~PlayerSubtitleBinding() {
  // The state goes before anything of this host does: work of the state still waiting somewhere then
  // finds its guard empty, and nothing it resumes can reach a half-destroyed host.
  delete state_;
  state_ = nullptr;
}

QCoro::Task<> PlayerSubtitleBinding::refreshNeighbours() {
  QPointer<PlayerSubtitleBinding> self(this);
  std::optional<QString> user;
  if (services_.readUserId) {
    auto reading = services_.readUserId();
    user = co_await std::move(reading);
  }
  std::optional<bool> wifiOnly;
  // If the binding went during the first read, the second is skipped and the check below returns
  // before any member is touched.
  if (self && services_.readWifiOnlySetting) {
    auto reading = services_.readWifiOnlySetting();
    wifiOnly = co_await std::move(reading);
  }
  if (!self) {
    co_return;
  }
  // Stored only after both reads. The setting is written into the shared holder, so functions
  // already handed out by wifiOnlyReader() see the new value on their next call. The forced
  // refresh rebuilds the panel even if its model comes out the same.
  userId_ = user;
  *wifiOnlySetting_ = wifiOnly;
  refreshPanel(true);
}

bool PlayerSubtitleBinding::isMounted() const { return page_ && page_->state().isMounted(); }

std::optional<PlayerSubtitleSession> PlayerSubtitleBinding::session() const {
  if (!page_ || !page_->state().fields().session) {
    return std::nullopt;
  }
  const PlayerStreamSession &s = *page_->state().fields().session;
  // Filled by position, so this order has to follow the declaration of PlayerSubtitleSession. The
  // result is a copy that does not follow later changes of the page's session.
  return PlayerSubtitleSession{s.taskId, s.localPath, s.fileName, s.resourceId, s.resourceFileId, s.vault, s.complete};
}

SubtitleCatalog PlayerSubtitleBinding::catalog() const {
  if (!page_) {
    return {};
  }
  // The book is required: it is used here without a test, unlike the storage, downloads and reader
  // services, which may be absent.
  return services_.book->resolve(page_->state().fields().catalog);
}

PlayerTrackMap PlayerSubtitleBinding::playerTracks() const { return buildPlayerSubtitleTracks(catalog()); }

PlayerService *PlayerSubtitleBinding::playerService() const { return page_ ? page_->state().env().player : nullptr; }

bool PlayerSubtitleBinding::subtitlePanelOpen() const { return page_ && page_->state().fields().subtitlePanelOpen; }

QCoro::Task<> PlayerSubtitleBinding::openPlayer(PlayerSubtitleSession, SubtitleCatalog catalog) {
  if (!page_ || !page_->state().fields().session) {
    co_return;
  }
  // The book has to see the catalog before the call below moves it away.
  services_.book->remember(catalog);
  // The page opens its own session again: it carries the streaming details the subtitle side never sees.
  auto open = page_->state().openPlayer(*page_->state().fields().session, std::move(catalog));
  co_await std::move(open);
}

void PlayerSubtitleBinding::rebuild() { refreshPanel(true); }

void PlayerSubtitleBinding::showToast(const QString &text, AppNoticeKind tone) {
  if (!page_ || !page_->state().env().toast) {
    return;
  }
  const PlayerToastTone shown = tone == AppNoticeKind::error     ? PlayerToastTone::error
                                : tone == AppNoticeKind::success ? PlayerToastTone::success
                                                                 : PlayerToastTone::info;
  page_->state().env().toast(text, shown);
}

QCoro::Task<bool> PlayerSubtitleBinding::confirm(SubtitleConfirm request) {
  // Only the local answer is used after the await, so a binding deleted while the question is open
  // is not touched. The two sheets below work the same way.
  const bool answer = co_await showSubtitleConfirm(page_.data(), std::move(request));
  co_return answer;
}

QCoro::Task<std::optional<QString>> PlayerSubtitleBinding::chooseSourceLanguage() {
  std::optional<QString> code = co_await showSourceLanguageSheet(page_.data());
  co_return code;
}

QCoro::Task<bool> PlayerSubtitleBinding::showSubtitleSourceSheet() {
  // The namespace is needed: inside the class the plain name finds this method, which hides the
  // free function.
  const bool rescan = co_await ovra::showSubtitleSourceSheet(page_.data());
  co_return rescan;
}

QCoro::Task<> PlayerSubtitleBinding::pushLogin() {
  QPointer<PlayerSubtitleBinding> self(this);
  if (services_.pushLogin) {
    auto push = services_.pushLogin();
    co_await std::move(push);
  }
  // Closing the login page does not tell whether somebody signed in, so the user and the setting
  // are read again either way.
  if (self) {
    co_await refreshNeighbours();
  }
}

QString PlayerSubtitleBinding::subtitlesDir() const {
  if (!services_.storage) {
    throw StorageError(QStringLiteral("StorageService 尚未初始化，请先调用 initialize()"));
  }
  return services_.storage->subtitlesDir().absolutePath();
}

RemoteConfig PlayerSubtitleBinding::remoteConfig() const {
  return page_ && page_->state().env().config ? page_->state().env().config() : RemoteConfig::bundled();
}

void PlayerSubtitleBinding::trackAnalytics(const QString &event, const JsonMap &properties) {
  if (page_ && page_->state().env().track) {
    page_->state().env().track(event, properties);
  }
}

QCoro::Task<bool> PlayerSubtitleBinding::readIsVipMember() {
  // Without a reader the answer is the same as after a failed read: not vip.
  if (!services_.readIsVipMember) {
    co_return false;
  }
  try {
    const bool member = co_await services_.readIsVipMember();
    co_return member;
  } catch (...) {
    co_return false;  // a failed read of the rights counts as not vip
  }
}

std::function<SubtitleDeviceState()> PlayerSubtitleBinding::deviceStateReader() const {
  // The device-state channel has no native side on this platform: the state stays unsupported.
  return [] { return SubtitleDeviceState{}; };
}

// The returned function captures the shared setting and a copy of the config function, not the
// binding, so it can outlive both binding and page. It decides anew on each call: a setting of
// false wins over a remote default of true, the remote value applies when the user set nothing,
// and without a config the answer is true.
std::function<bool()> PlayerSubtitleBinding::wifiOnlyReader() const {
  std::shared_ptr<std::optional<bool>> setting = wifiOnlySetting_;
  const std::function<RemoteConfig()> config =
      page_ && page_->state().env().config ? page_->state().env().config : std::function<RemoteConfig()>();
  return [setting, config] {
    if (*setting) {
      return **setting;
    }
    return config ? config().getBool(QStringLiteral("subtitle.translate.wifiOnlyDefault"), true) : true;
  };
}

// Three answers: none when there is no downloads service or no session for the task, false while
// the session is incomplete, and true once it is complete.
std::optional<bool> PlayerSubtitleBinding::streamingSessionComplete(const QString &taskId) const {
  if (!services_.downloads) {
    return std::nullopt;
  }
  const auto session = services_.downloads->session(taskId);
  return session ? std::optional<bool>(session->complete) : std::nullopt;
}

SubtitlePanelModel PlayerSubtitleBinding::panelModel() {
  SubtitlePanelModel model;
  model.subtitlesOn = state_->subtitlesOn();
  model.entries = state_->subtitleChoices();
  if (PlayerSubtitleAi *ai = state_->ai()) {
    model.aiRow = ai->subtitleRowState();
  }
  return model;
}

void PlayerSubtitleBinding::onPageChanged() {
  // The flag is set before bindToFile(), so a changed() raised from within it does not bind again.
  // It is not reset here, so a later reopening of the file does not bind a second time.
  if (!fileBound_ && session()) {
    // The AI row binds right after a file has opened, so a product restores at once.
    fileBound_ = true;
    if (PlayerSubtitleAi *ai = state_->ai()) {
      ai->bindToFile();
    }
  }
  updateAiOverlay();
  refreshPanel(false);
}

void PlayerSubtitleBinding::updateAiOverlay() {
  const auto current = session();
  PlayerSubtitleAi *ai = state_->ai();
  // Before a file has opened there is no path to hand over, and without a video area there is
  // nothing to draw on.
  if (!page_ || !current || !page_->videoArea() || !ai) {
    return;
  }
  ai->updateOverlay(*page_->videoArea(), current->localPath, page_->state().playerState().position);
}

void PlayerSubtitleBinding::refreshPanel(bool force) {
  if (!page_ || !isMounted()) {
    return;
  }
  // Only an open panel is built; its model decides whether the widgets change.
  if (!subtitlePanelOpen() && !force) {
    return;
  }
  SubtitlePanelModel model = panelModel();
  // The page reports changes often during playback; comparing with the model last shown keeps an
  // unchanged panel's widgets in place. A forced refresh skips this test and the one for an open
  // panel.
  if (!force && shownModel_ == model) {
    return;
  }
  shownModel_ = model;
  // The handlers go into a widget parented to the page, while the state and the AI row can be
  // deleted earlier. They capture guarded pointers, and a press that comes too late does nothing.
  QPointer<PlayerSubtitleState> state(state_);
  QPointer<PlayerSubtitleAi> ai(state_->ai());
  SubtitlePanelHandlers handlers;
  handlers.onSwitch = [state](bool on) {
    if (state) runLogged(state->setSubtitlesVisible(on));
  };
  handlers.onEntry = [state](const QString &id) {
    if (state) runLogged(state->selectSubtitleEntry(id));
  };
  handlers.onSettings = [state] {
    if (state) runLogged(state->openSubtitleSourceSheet());
  };
  handlers.onLocalFile = [state] {
    if (state) runLogged(state->pickLocalSubtitle());
  };
  // The tap handler is set only when the model has an AI row; the other AI handlers are set
  // regardless and test their pointer when called.
  if (model.aiRow) {
    handlers.onAiRowTap = [ai] {
      if (ai) runLogged(ai->onAiSubtitleTapped());
    };
  }
  handlers.onBilingual = [ai](bool bilingual) {
    if (ai) runLogged(ai->switchBilingual(bilingual));
  };
  handlers.onRegenerate = [ai] {
    if (ai) runLogged(ai->regenerateAiSubtitle());
  };
  handlers.onLongPress = [state](const SubtitleChoice &choice) {
    if (state) runLogged(state->deleteSubtitleEntry(choice));
  };
  handlers.aiRowView = [ai](const SubtitleTranslateRow &row, SubtitleAiRowHandlers rowHandlers,
                            QWidget *parent) -> QWidget * {
    return ai ? ai->rowView(row, std::move(rowHandlers), parent) : nullptr;
  };
  page_->setSubtitlePanel(new SubtitlePanel(model, std::move(handlers), page_.data()));
}

}  // namespace ovra

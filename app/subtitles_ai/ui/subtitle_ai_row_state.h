#pragma once

#include "app/player/player_module.h"
#include "app/subtitles_ai/ui/subtitle_ai_row_rule.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace ovra {

class SubtitleAsrController;
class SubtitleMtController;

// The AI row of one player page: the row's state from the two controllers, its actions (generate,
// translate, regenerate, bilingual), and the bookkeeping that shows each controller notice once and
// applies each finished product once. It works on the page through PlayerSubtitleAiPage, which
// outlives it; every asynchronous operation re-checks after each wait that both this object and the
// page still exist. The controllers are read lazily: the first read starts listening to them.
class SubtitleAiRowState final : public PlayerSubtitleAi {
  Q_OBJECT

 public:
  SubtitleAiRowState(PlayerSubtitleAiPage &page, SubtitleAsrController *asr, SubtitleMtController *mt,
                     QObject *parent = nullptr);
  ~SubtitleAiRowState() override;

  // PlayerSubtitleAi.
  std::optional<SubtitleTranslateRow> subtitleRowState() override;
  QWidget *rowView(const SubtitleTranslateRow &row, SubtitleAiRowHandlers handlers, QWidget *parent) override;
  QCoro::Task<> onAiSubtitleTapped() override;
  QCoro::Task<> regenerateAiSubtitle() override;
  QCoro::Task<> switchBilingual(bool bilingual) override;
  bool isGenerating() override;
  bool isOwnExport(const QString &path) const override;
  QCoro::Task<> clearGeneratedSubtitle(QString path, QString video) override;
  void bindToFile() override { asrController(); }
  // Attaches a pending file once the duration is known; the generation run follows the position.
  void onPlayerState(const NativePlayerState &state) override;
  void onSeek(std::chrono::microseconds position) override;
  // The "字幕生成中…" badge over the video while this file's speech is being recognised.
  void updateOverlay(QWidget &videoArea, const QString &file, std::chrono::microseconds position) override;

  SubtitleAsrController *asrController();
  SubtitleMtController *mtController();
  bool isAsrOnCurrentFile(const SubtitleAsrController *controller) const;
  bool isMtOnCurrentFile(const SubtitleMtController *controller) const;
  bool isFileComplete() const;
  QCoro::Task<> startAiSubtitle(QString file, QString userId, bool regenerate = false);
  QCoro::Task<> translateSourceTrack(QString file, SubtitleTrack track, QString userId);
  QCoro::Task<> runTranslation(QString file, SubtitleTrack track, QString userId, std::optional<QString> language);
  QCoro::Task<bool> confirmSubtitleBilling();
  QCoro::Task<> goToLogin();
  std::function<bool()> makeNetworkGate() const;
  void onAsrStateChanged();
  void onMtStateChanged();
  void bindAsrToCurrentFile();
  QCoro::Task<> attachAsr(QString path, std::chrono::microseconds duration);
  // Removes the controller listeners.
  void detach();

 private:
  // What a run starts with: the network gate it keeps, whether the device is online, whether the user
  // is a member.
  struct RunStart {
    std::function<bool()> gate;
    bool online = true;
    bool member = false;
  };

  using Guard = QPointer<SubtitleAiRowState>;
  // Static on purpose: after a wait the row itself may be gone, so nothing is called on it until the
  // guard says it is still there (and then its page is too).
  static bool alive(const Guard &guard) { return guard && guard->host().isMounted(); }
  PlayerSubtitleHost &host() const { return page_.host(); }
  void resetGeneratedBookkeeping();
  // Reads the device and the membership for a run; none when the row or its page went meanwhile.
  QCoro::Task<std::optional<RunStart>> prepareRun();

  PlayerSubtitleAiPage &page_;
  // The controllers as given; asr_ and mt_ are set once this row listens to them.
  QPointer<SubtitleAsrController> asrService_;
  QPointer<SubtitleMtController> mtService_;
  QPointer<SubtitleAsrController> asr_;
  QPointer<SubtitleMtController> mt_;
  QMetaObject::Connection asrListener_;
  QMetaObject::Connection mtListener_;
  bool asrListening_ = false;
  bool mtListening_ = false;
  QPointer<QWidget> badge_;
  std::optional<QString> pendingAttachPath_;
  std::optional<QString> lastAppliedGeneratedOutput_;
  int lastSeenLiveRevision_ = 0;
  std::optional<QString> lastAppliedTranslationOutput_;
  bool lastSeenTranslationBilingual_ = true;
  int lastSeenAsrNoticeSerial_ = 0;
  int lastSeenMtNoticeSerial_ = 0;
};

}  // namespace ovra

#pragma once

#include "app/core/app_logger.h"
#include "app/player/domain/mpv/mpv_kernel.h"
#include "app/player/domain/native_player.h"

#include <QList>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace ovra {

class MpvVideoView;

// The app's player backend over one MpvKernel, kept for the life of the service container. It mirrors the
// kernel's state in its own fields, turns each kernel change into an event and names subtitle tracks
// "ext:N" (the N-th file handed to open) and "mk:K" (the kernel's track K inside the media).
class WindowsPlayer final : public NativePlayer {
  Q_OBJECT

 public:
  explicit WindowsPlayer(const MpvKernel::Options &extraKernelOptions = {}, QObject *parent = nullptr);
  ~WindowsPlayer() override;

  bool isAvailable() const override { return true; }
  QCoro::Task<void> open(QString playerId, QString path, PlayerDuration startPosition,
                         QList<NativeExternalSubtitle> subtitles) override;
  QCoro::Task<void> play(QString playerId) override;
  QCoro::Task<void> pause(QString playerId) override;
  QCoro::Task<void> seek(QString playerId, PlayerDuration position) override;
  QCoro::Task<double> setVolume(double volume) override;
  QCoro::Task<void> setSubtitleLift(int percent) override;
  QCoro::Task<double> getVolume() override;
  QCoro::Task<void> selectSubtitle(QString playerId, QString trackId) override;
  QCoro::Task<void> disableSubtitles(QString playerId) override;
  QCoro::Task<NativePlayerState> refreshState(QString playerId) override;
  QCoro::Task<void> dispose(QString playerId) override;
  QCoro::Task<void> flushPlatformMessages(QString playerId) override;

  const std::optional<QString> &openPlayerId() const { return openPlayerId_; }
  MpvKernel &kernel() { return *kernel_; }
  // The kernel's one video view, shown in the host (made by the player's ui: windows_player_video_output.cpp). The
  // first call makes it; later calls move it into the new host, so its render context (and the kernel's video output
  // over it) outlives each page and a new page's file starts with its video at once.
  MpvVideoView *videoOutput(QWidget *host);
  // Takes the view out of a host that goes away: it waits hidden in the host's window, which keeps its
  // render context. A view in another host is left alone.
  void parkVideoOutput(QWidget *host);
  NativePlayerState snapshot() const;
  NativePlayerTrackSet buildTrackSet() const;

 private:
  void requireOpen(const QString &playerId) const;
  void subscribeKernel();
  void onKernelProperty(const QString &name, const QVariant &value);
  void onKernelTracks(const QVariantList &tracks);
  void onSelectedTrack(const QVariant &sid);
  void onKernelError();
  void syncFromKernel();
  void resetPlayback();
  void publishState();
  void publishTracks();
  QString eventPlayerId() const { return openPlayerId_.value_or(QString()); }
  std::optional<qint64> loadedExternalTrack(const QString &path) const;

  AppLogger logger_{QStringLiteral("player.windows")};
  std::unique_ptr<MpvKernel> kernel_;
  QPointer<MpvVideoView> videoOutput_;  // owned by its host widget
  std::optional<QString> openPlayerId_;
  QList<NativeExternalSubtitle> externalSubtitles_;
  std::vector<std::pair<QString, QVariantMap>> embeddedTracks_;  // "mk:K" → the kernel's track
  QVariantList kernelTracks_;                                    // the kernel's last full track list

  PlayerDuration position_{0};
  PlayerDuration duration_{0};
  PlayerDuration buffered_{0};
  bool playing_ = false;
  bool buffering_ = false;
  bool completed_ = false;
  bool opened_ = false;
  int videoWidth_ = 0;
  int videoHeight_ = 0;
  std::optional<QString> selectedSubtitleId_;
  bool closed_ = false;
};

}  // namespace ovra

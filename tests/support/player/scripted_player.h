#pragma once

#include "app/player/domain/native_player.h"

#include <QStringList>

#include <qcoro/qcorotimer.h>

#include <functional>

namespace ovra::testing {

// A backend whose answers the test sets: it records every call and can be told to fail an open or a
// subtitle selection, so the façade's and the page's own rules can be driven one by one.
class ScriptedPlayer final : public NativePlayer {
 public:
  QStringList calls;
  bool failOpen = false;
  std::function<bool(const QString &trackId)> selectSucceeds = [](const QString &) { return true; };
  double volume = 50;

  bool isAvailable() const override { return true; }
  QCoro::Task<void> open(QString id, QString path, PlayerDuration, QList<NativeExternalSubtitle>) override {
    calls << "open " + id + " " + path;
    if (failOpen) {
      throwPlayerError(AppErrorCode::playerFailed, QStringLiteral("本机文件无法播放"), true);
    }
    co_return;
  }
  QCoro::Task<void> play(QString id) override { return record("play " + id); }
  QCoro::Task<void> pause(QString id) override { return record("pause " + id); }
  // Completes on a later turn of the event loop, as a real seek does.
  QCoro::Task<void> seek(QString id, PlayerDuration position) override {
    calls << "seek " + id + " " + QString::number(position.count() / 1000) + "ms";
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
  }
  QCoro::Task<double> setVolume(double v) override {
    calls << "setVolume " + QString::number(v);
    volume = v;
    co_return v;
  }
  QCoro::Task<double> getVolume() override { co_return volume; }
  QCoro::Task<void> setSubtitleLift(int percent) override { return record("subtitleLift " + QString::number(percent)); }
  QCoro::Task<void> selectSubtitle(QString id, QString track) override {
    calls << "select " + id + " " + track;
    if (!selectSucceeds(track)) {
      throwPlayerError(AppErrorCode::validationFailed, QStringLiteral("字幕轨不存在"));
    }
    co_return;
  }
  QCoro::Task<void> disableSubtitles(QString id) override { return record("disable " + id); }
  QCoro::Task<NativePlayerState> refreshState(QString) override { co_return NativePlayerState{}; }
  QCoro::Task<void> dispose(QString id) override { return record("dispose " + id); }
  QCoro::Task<void> flushPlatformMessages(QString id) override { return record("flush " + id); }

 private:
  QCoro::Task<void> record(QString call) {
    calls << call;
    co_return;
  }
};

}  // namespace ovra::testing

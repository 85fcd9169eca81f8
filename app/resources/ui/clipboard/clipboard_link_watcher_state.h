#pragma once
// The clipboard watcher's logic: when the user comes back to the app, the magnet links on the clipboard
// are offered once (remembered by a fingerprint that survives restarts), and each chosen link is handed
// on to the link callback, one after another.

#include "app/core/result.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace ovra {

class SettingsRepository;

class ClipboardLinkWatcherState : public QObject {
  Q_OBJECT
 public:
  static constexpr const char *kLastHandledKey = "ui.clipboard.lastHandledLinks";

  struct Dependencies {
    SettingsRepository *settings = nullptr;
    // The user's auto-detect switch; false while the settings are not loaded.
    std::function<bool()> autoDetectEnabled;
    // The configured "resource.batchMagnetLimit" (read with fallback 20); none while unreadable.
    std::function<std::optional<qint64>()> configuredBatchLimit;
    std::function<QString()> readClipboard;
    std::function<void()> clearClipboard;
    // DetectedLinksNotifier: set and clear.
    std::function<void(QStringList)> setDetectedLinks;
    // The clipboard-link sheet: the chosen links, or none when closed or there is no navigator.
    std::function<QCoro::Task<std::optional<QStringList>>(QStringList)> openLinkSheet;
    // Opens the parse-result sheet of one link and completes when it closes.
    std::function<QCoro::Task<void>(QString)> linkCallback;
    // Completes at the end of the current frame; may stay empty.
    std::function<QCoro::Task<void>()> endOfFrame;
  };

  explicit ClipboardLinkWatcherState(Dependencies dependencies, QObject *parent = nullptr);

  // Starts the read of the stored fingerprint (the creation's pending load).
  void startLoad();
  QCoro::Task<void> checkClipboard();
  QCoro::Task<void> showLinkSheet(QStringList links);

  bool isAutoDetectEnabled() const;
  int batchMagnetLimit() const;
  bool sheetOpen() const { return sheetOpen_; }
  bool checking() const { return checking_; }
  std::optional<QString> lastHandledFingerprint() const { return lastHandled_; }

 private:
  QCoro::Task<void> loadLastHandled();
  QCoro::Task<void> waitForLoad();
  QCoro::Task<void> runCheck();

  Dependencies deps_;
  std::optional<QString> lastHandled_;
  bool loaded_ = false;
  bool loading_ = false;
  bool sheetOpen_ = false;
  bool checking_ = false;

 signals:
  void loadFinished();
};

}  // namespace ovra

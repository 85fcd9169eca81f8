/*
 * Decides when links on the clipboard are offered, and offers the same set only once in a row.
 * checkClipboard() admits one check at a time; runCheck() waits for the stored fingerprint,
 * extracts the links, compares and stores their fingerprint, and passes new ones to
 * showLinkSheet(). Each wait can outlast the object or let other code run, so the coroutines test
 * a guarded pointer before using members again.
 */
#include "app/resources/ui/clipboard/clipboard_link_watcher_state.h"

#include "app/data/settings_repository.h"
#include "app/resources/domain/links/resource_links.h"
#include "app/shell/entry/error_hooks.h"

#include <QPointer>
#include "app/core/signal_wait.h"

#include <algorithm>

namespace ovra {

ClipboardLinkWatcherState::ClipboardLinkWatcherState(Dependencies dependencies, QObject *parent)
    : QObject(parent), deps_(std::move(dependencies)) {}

bool ClipboardLinkWatcherState::isAutoDetectEnabled() const {
  return deps_.autoDetectEnabled && deps_.autoDetectEnabled();
}

// Clamped as a 64-bit value before narrowing, so a huge setting cannot wrap: 0 becomes 1 and 200
// becomes 50.
int ClipboardLinkWatcherState::batchMagnetLimit() const {
  const std::optional<qint64> configured = deps_.configuredBatchLimit ? deps_.configuredBatchLimit() : std::nullopt;
  if (!configured) return 20;
  return int(std::clamp<qint64>(*configured, 1, 50));
}

void ClipboardLinkWatcherState::startLoad() {
  if (loading_ || loaded_) return;
  loading_ = true;
  spawnGuarded(loadLastHandled(), QStringLiteral("clipboard fingerprint load"));
}

// A missing repository, failed read or absent key leaves stored empty and still completes the
// load, so checks can go on. The flags are set before the signal, so resumed code finds them up to
// date.
QCoro::Task<void> ClipboardLinkWatcherState::loadLastHandled() {
  QPointer<ClipboardLinkWatcherState> self(this);
  SettingsRepository *settings = deps_.settings;
  std::optional<QString> stored;
  if (settings) {
    const Result<db::SettingsMap> all = co_await settings->readAll();
    if (all.isSuccess() && all.value().contains(QString::fromLatin1(kLastHandledKey))) {
      stored = all.value().value(QString::fromLatin1(kLastHandledKey));
    }
  }
  if (!self) co_return;
  // A check that found new links meanwhile keeps its own fingerprint.
  if (!lastHandled_) lastHandled_ = stored;
  loaded_ = true;
  loading_ = false;
  emit loadFinished();
}

QCoro::Task<void> ClipboardLinkWatcherState::waitForLoad() {
  if (loaded_) co_return;
  // Does nothing while a load is running, so a check joins that load and does not read the
  // settings twice.
  startLoad();
  co_await nextSignal(this, &ClipboardLinkWatcherState::loadFinished);
}

QCoro::Task<void> ClipboardLinkWatcherState::checkClipboard() {
  // checking_ covers the time before a sheet opens, when the load or the write is awaited and
  // sheetOpen_ is still false.
  if (sheetOpen_ || checking_ || !isAutoDetectEnabled()) co_return;
  QPointer<ClipboardLinkWatcherState> self(this);
  checking_ = true;
  try {
    co_await runCheck();
  } catch (...) {
    // A check never fails: clipboard, settings and sheet failures end it quietly.
  }
  if (self) checking_ = false;
}

QCoro::Task<void> ClipboardLinkWatcherState::runCheck() {
  QPointer<ClipboardLinkWatcherState> self(this);
  co_await waitForLoad();
  if (!self || sheetOpen_) co_return;
  const QString text = deps_.readClipboard ? deps_.readClipboard().trimmed() : QString();
  if (text.isEmpty()) co_return;
  const QStringList links = extractMagnetLinks(text, batchMagnetLimit());
  if (links.isEmpty()) co_return;
  // Taken from the links and not the text: other words around the same extracted links give the
  // same fingerprint. An empty lastHandled_ equals no fingerprint, so a first find is offered.
  const QString fingerprint = linksFingerprint(links);
  if (lastHandled_ == fingerprint) co_return;
  // Stored before the sheet opens, so a closed sheet is not offered again for the same content.
  lastHandled_ = fingerprint;
  if (deps_.settings) {
    SettingsRepository *settings = deps_.settings;
    const Result<void> written = co_await settings->write(QString::fromLatin1(kLastHandledKey), fingerprint);
    Q_UNUSED(written);  // the fingerprint is still held for this run
  }
  if (!self || sheetOpen_) co_return;
  if (deps_.setDetectedLinks) deps_.setDetectedLinks(links);
  co_await showLinkSheet(links);
}

// sheetOpen_ stays set from before the first wait until the last parse-result sheet ends, which
// keeps new checks out. An exception is held back until the flag is reset and then passed on to
// checkClipboard(), which swallows it.
QCoro::Task<void> ClipboardLinkWatcherState::showLinkSheet(QStringList links) {
  QPointer<ClipboardLinkWatcherState> self(this);
  sheetOpen_ = true;
  std::exception_ptr failure;
  try {
    if (deps_.endOfFrame) co_await deps_.endOfFrame();
    std::optional<QStringList> chosen;
    if (self && deps_.openLinkSheet) chosen = co_await deps_.openLinkSheet(links);
    // A closed sheet leaves the clipboard and the detected links as they are. After a choice both
    // are emptied first, so the next check finds no text to offer.
    if (self && chosen && !chosen->isEmpty()) {
      if (deps_.clearClipboard) deps_.clearClipboard();
      if (self && deps_.setDetectedLinks) deps_.setDetectedLinks({});
      for (const QString &link : *chosen) {
        // With three links chosen, each sheet must end before the next opens; if this object goes
        // during the first, the other two are not opened.
        if (!self) break;
        // One parse-result sheet after another.
        if (deps_.linkCallback) co_await deps_.linkCallback(link);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) sheetOpen_ = false;
  if (failure) std::rethrow_exception(failure);
}

}  // namespace ovra

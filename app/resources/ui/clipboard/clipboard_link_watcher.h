#pragma once
// The clipboard watcher around the routed pages: it checks the clipboard after the first frame, each time
// the app comes back to the front, when the home tab is chosen and, while auto-detection is on, when the
// user settings change. The sheets it opens go over the router's window.

#include "app/core/container/providers.h"
#include "app/resources/ui/clipboard/clipboard_link_watcher_state.h"
#include "app/resources/ui/clipboard/resource_files_sheet.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

namespace ovra {

class ClipboardLinkWatcher : public QObject {
  Q_OBJECT
 public:
  ClipboardLinkWatcher(ServiceContainer &container, QWidget *root);
  ClipboardLinkWatcherState &state() { return *state_; }

  void check();

 private:
  QPointer<ServiceContainer> container_;
  QPointer<QWidget> root_;
  ClipboardLinkWatcherState *state_;
  std::vector<ProviderSubscription> subscriptions_;
};

// The parse-result sheet's actions over a container; close ends the sheet.
ResourceFilesSheetActions resourceFilesSheetActions(ServiceContainer &container, std::function<void()> close);

// Opens the clipboard-link sheet over the window of context; the chosen links, or none when it was closed.
QCoro::Task<std::optional<QStringList>> openClipboardLinkSheet(QWidget *context, QStringList links);

}  // namespace ovra

#pragma once
// What the add page, the parse-result sheet and the link input panel share: the rules for a metadata
// time-out (advice, whether waiting longer can help) and the small views they are made of.

#include "app/core/app_error.h"
#include "app/downloads/domain/engine/torrent_engine_types.h"
#include "app/resources/domain/import/resource_folder.h"
#include "app/resources/domain/links/magnet_uri.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace ovra {

// A time-out whose diagnosis leaves hope (connected to peers, or no diagnosis at all).
bool canKeepWaiting(const AppErrorPtr &error);
// The advice line of a metadata time-out's diagnosis; none for other failures.
std::optional<QString> metadataTimeoutAdvice(const AppErrorPtr &error);
// The line of a longer wait while it runs.
QString keepWaitingLine(const std::optional<ParseDiagnostics> &diagnostics);
// The Chinese label of a file kind.
QString mediaKindLabel(ResourceMediaType type);

// While busy and waiting longer: a spinner and the waiting line; otherwise the "再多等一会儿" button.
class KeepWaitingRow : public QWidget {
  Q_OBJECT
 public:
  KeepWaitingRow(bool busy, bool keepWaiting, std::optional<ParseDiagnostics> diagnostics,
                 std::function<void()> onKeepWaiting, QWidget *parent = nullptr);
};

QWidget *makeRecognisedLinkCard(const MagnetUri &magnet);
// The pill-shaped "解析" button of the link input panel.
QWidget *makeParseButton(std::function<void()> onTap);
QWidget *makeLinkMessageBox(const QString &text);
QWidget *makeClipboardLinkHint(std::function<void()> onTap, std::function<void()> onClose);
QWidget *makeParseProgressView(const QString &link);
QWidget *makeParseFailureView(const AppErrorPtr &error, std::function<void()> onRetry,
                              std::function<void()> onKeepWaiting, std::function<void()> onClose);
QWidget *makeParsePreviewList(const ResourceFolder &folder);
// The error card of the add page: the user text, the advice and "重试" (and "登录" for sign-in failures).
QWidget *makeFailureCard(const AppErrorPtr &error, std::function<void()> onRetry, std::optional<QString> advice);

}  // namespace ovra

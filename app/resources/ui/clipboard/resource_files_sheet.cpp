/*
 * Parses one link through the importMagnet action and shows the current stage as a sheet. The
 * state object holds the loading flag, failure and result and emits changed() when they move on;
 * the sheet answers by building a fresh body from those fields. The first run has the short
 * budget, and the failure view can start another with the short or the long one. The actions are
 * optional callbacks, tested before they are called.
 */
#include "app/resources/ui/clipboard/resource_files_sheet.h"

#include "app/core/format.h"
#include "app/resources/ui/parse_views.h"
#include "app/resources/ui/resource_routes.h"
#include "app/shell/entry/error_hooks.h"

namespace ovra {

using resview::TextRole;

ResourceFilesSheetState::ResourceFilesSheetState(QString link, ResourceFilesSheetActions actions, QObject *parent)
    : QObject(parent), link_(std::move(link)), actions_(std::move(actions)) {}

QCoro::Task<void> ResourceFilesSheetState::parse(bool keepWaiting) {
  // The sheet owns this object, so closing it during the import can destroy the state. After the
  // co_await, self has to be tested before any member is touched.
  QPointer<ResourceFilesSheetState> self(this);
  loading_ = true;
  keepWaiting_ = keepWaiting;
  // The last run's outcome is dropped before changed() goes out, so a retry shows progress and not
  // the old failure.
  diagnostics_.reset();
  failure_.reset();
  result_.reset();
  emit changed();
  if (!actions_.importMagnet) co_return;
  ParseProgressCallback progress;
  // A short run passes an empty callback and so gets no diagnostics; in a long run each report
  // triggers a rebuild.
  if (keepWaiting) {
    progress = [self](const ParseDiagnostics &diagnostics) {
      if (!self) return;
      self->diagnostics_ = diagnostics;
      emit self->changed();
    };
  }
  // The budgets are in seconds and the action takes milliseconds: 40 s becomes 40000 and 120 s
  // becomes 120000.
  const auto budget = std::chrono::duration_cast<std::chrono::milliseconds>(keepWaiting ? kLongBudget : kBudget);
  const Result<ResourceFolder> imported = co_await actions_.importMagnet(link_, budget, progress);
  if (!self) co_return;
  loading_ = false;
  if (imported.isSuccess()) {
    result_ = imported.value();
    if (actions_.track) {
      actions_.track(QStringLiteral("resource_add"),
                     EventPropertyMap{{"resource_id", result_->detail.resource.id}, {"source", "magnet"}});
    }
    if (actions_.invalidateCloudList) actions_.invalidateCloudList();
  } else {
    failure_ = imported.error();
    if (actions_.track) {
      actions_.track(QStringLiteral("resource_parse_failed"),
                     EventPropertyMap{{"error_code", failure_->wireCode()}, {"source", "magnet"}});
    }
  }
  // Sent once the fields have settled, so the rebuild finds loading off and either a result or a
  // failure set.
  emit changed();
}

void ResourceFilesSheetState::openResourcePage() {
  // Only a successful parse has a page to open; while loading or after a failure the call does
  // nothing.
  if (!result_) return;
  // A resource in the vault opens behind the vault's gate.
  const QString location = resourceRouteFor(result_->detail.resource);
  if (actions_.close) actions_.close();
  if (actions_.openRoute) actions_.openRoute(location);
}

ResourceFilesSheet::ResourceFilesSheet(QString link, ResourceFilesSheetActions actions, QWidget *parent)
    : ResourceFilesSheet(std::move(link), std::move(actions), true, parent) {}

ResourceFilesSheet::ResourceFilesSheet(QString link, ResourceFilesSheetActions actions, bool start, QWidget *parent)
    : resview::SheetSurface(0.78, true, parent),
      state_(new ResourceFilesSheetState(std::move(link), std::move(actions), this)) {
  setObjectName(QStringLiteral("parse-result-sheet"));
  layout_ = resview::column(this, 0, QMargins(20, 22, 20, 20));
  connect(state_, &ResourceFilesSheetState::changed, this, &ResourceFilesSheet::rebuild);
  // loading_ starts out true, so this first body is the progress view, which is also what a
  // preview shows until its state changes.
  rebuild();
  if (start) startParse(false);
}

ResourceFilesSheet *ResourceFilesSheet::preview(QString link, ResourceFilesSheetActions actions) {
  // The sheet has no parent here, so the caller has to take ownership of it.
  return new ResourceFilesSheet(std::move(link), std::move(actions), false, nullptr);
}

void ResourceFilesSheet::startParse(bool keepWaiting) {
  spawnGuarded(state_->parse(keepWaiting), QStringLiteral("parse-result sheet"));
}

void ResourceFilesSheet::rebuild() {
  // A retry click inside the old body reaches this point through parse() and changed(), so the
  // body is hidden at once but deleted only from the event loop, after the click handler has
  // returned.
  if (body_) {
    body_->hide();
    layout_->removeWidget(body_);
    body_->deleteLater();
  }
  body_ = new QWidget(this);
  auto *column = resview::column(body_, 14);
  const ResourceFilesSheetState &s = *state_;
  if (s.loading()) {
    column->addWidget(makeParseProgressView(s.link()));
    if (s.keepWaiting()) column->addWidget(new KeepWaitingRow(true, true, s.diagnostics(), {}));
  } else if (s.failure()) {
    QPointer<ResourceFilesSheet> self(this);
    column->addWidget(makeParseFailureView(
        s.failure(),
        [self] {
          if (self) self->startParse(false);
        },
        [self] {
          if (self) self->startParse(true);
        },
        [self] {
          if (self) self->state_->close();
        }));
  } else if (s.result()) {
    // This refers into the state's result, which the next parse() resets, so the button handlers
    // below capture the state pointer and not the folder.
    const ResourceFolder &folder = *s.result();
    auto *header = new QWidget;
    auto *headerRow = resview::row(header, 8);
    auto *titles = new QWidget;
    auto *titleColumn = resview::column(titles, 2);
    titleColumn->addWidget(
        resview::oneLine(folder.detail.resource.name, TextRole::title, QStringLiteral("parse_result_name")));
    // The parts are joined in order: size, file count, fixed label. Three files give a line ending
    // in "3 个文件 · 资源链接".
    titleColumn->addWidget(resview::oneLine(
        QStringList{Format::bytes(folder.detail.resource.totalSize),
                    QStringLiteral("%1 个文件").arg(folder.detail.files.size()), QStringLiteral("资源链接")}
            .join(QStringLiteral(" · ")),
        TextRole::small, QStringLiteral("parse_result_line")));
    headerRow->addWidget(titles, 1);
    auto *close =
        new AppBarIconButton(AppIconRef::line("x"), QStringLiteral("关闭"), [state = state_] { state->close(); });
    close->setObjectName(QStringLiteral("parse_result_close"));
    headerRow->addWidget(close);
    header->setObjectName(QStringLiteral("parse_result_header"));
    column->addWidget(header);
    column->addWidget(makeParsePreviewList(folder));
    column->addWidget(resview::text(QStringLiteral("保存到云盘后，可在云盘中按需下载到本机"), TextRole::small));
    ResourceFilesSheetState *state = state_;
    // The import has already finished by now; this button writes nothing itself and only leads to
    // the resource's page.
    auto *save = new PillButton(
        QStringLiteral("保存至云盘"), [state] { state->openResourcePage(); },
        resview::pill(V3PillStyle::solid, AppIconRef::line("download"), false, true));
    save->setObjectName(QStringLiteral("parse_result_save"));
    column->addWidget(save);
  }
  layout_->addWidget(body_);
  // The new body may have another height, so the surrounding layout is told to ask for the size
  // again and the parent repaints the area around the sheet.
  updateGeometry();
  if (parentWidget()) parentWidget()->update();
}

}  // namespace ovra

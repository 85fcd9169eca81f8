#pragma once
// The parse-result sheet: one link being parsed, its failure, or its files, and "保存至云盘", which opens
// the resource's page.

#include "app/core/analytics/event_properties.h"
#include "app/core/result.h"
#include "app/resources/domain/import/resource_service.h"
#include "app/resources/ui/resource_view_kit.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace ovra {

struct ResourceFilesSheetActions {
  std::function<QCoro::Task<Result<ResourceFolder>>(QString link, std::chrono::milliseconds budget,
                                                    ParseProgressCallback progress)>
      importMagnet;
  std::function<void(QString event, EventPropertyMap properties)> track;
  std::function<void()> invalidateCloudList;
  // Opens the resource's page (over the shell's tab, or in place of the current location).
  std::function<void(QString location)> openRoute;
  std::function<void()> close;
};

class ResourceFilesSheetState : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::seconds kBudget{40};
  static constexpr std::chrono::seconds kLongBudget{120};

  ResourceFilesSheetState(QString link, ResourceFilesSheetActions actions, QObject *parent = nullptr);

  QCoro::Task<void> parse(bool keepWaiting = false);
  void openResourcePage();
  void close() {
    if (actions_.close) actions_.close();
  }

  const QString &link() const { return link_; }
  bool loading() const { return loading_; }
  bool keepWaiting() const { return keepWaiting_; }
  const std::optional<ParseDiagnostics> &diagnostics() const { return diagnostics_; }
  const AppErrorPtr &failure() const { return failure_; }
  const std::optional<ResourceFolder> &result() const { return result_; }

 signals:
  void changed();

 private:
  QString link_;
  ResourceFilesSheetActions actions_;
  bool loading_ = true;
  bool keepWaiting_ = false;
  std::optional<ParseDiagnostics> diagnostics_;
  AppErrorPtr failure_;
  std::optional<ResourceFolder> result_;
};

class ResourceFilesSheet : public resview::SheetSurface {
  Q_OBJECT
 public:
  // Starts the parse as soon as it is built.
  ResourceFilesSheet(QString link, ResourceFilesSheetActions actions, QWidget *parent = nullptr);
  ResourceFilesSheetState &state() { return *state_; }
  // Builds the sheet in a fixed state without parsing (the page gallery).
  static ResourceFilesSheet *preview(QString link, ResourceFilesSheetActions actions);

 private:
  ResourceFilesSheet(QString link, ResourceFilesSheetActions actions, bool start, QWidget *parent);
  void rebuild();
  void startParse(bool keepWaiting);

  ResourceFilesSheetState *state_;
  QWidget *body_ = nullptr;
  QVBoxLayout *layout_ = nullptr;
};

}  // namespace ovra

#pragma once
// The add-resource page ("/cloud/add"): a pasted magnet link is parsed with a 40 s wait, or 120 s when the
// user chooses to wait longer; a success replaces the page by the resource's page.

#include "app/core/analytics/event_properties.h"
#include "app/core/result.h"
#include "app/resources/domain/import/resource_service.h"

#include <QCoroTask>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;

namespace ovra {

class PillButton;

struct AddResourceActions {
  std::function<QCoro::Task<Result<ResourceFolder>>(QString link, std::chrono::milliseconds budget,
                                                    ParseProgressCallback progress)>
      importMagnet;
  std::function<void(QString event, EventPropertyMap properties)> track;
  std::function<void()> invalidateCloudList;
  // Replaces this page by another location.
  std::function<void(QString location)> replacePage;
};

class AddResourcePage : public QWidget {
  Q_OBJECT
 public:
  AddResourcePage(std::optional<QString> initialLink, bool autoParse, AddResourceActions actions,
                  QWidget *parent = nullptr);

  QCoro::Task<void> parse(bool keepWaiting = false);
  void onInputChanged(const QString &text);
  void clearInput();

  bool busy() const { return busy_; }
  bool keepWaiting() const { return keepWaiting_; }
  std::optional<QString> message() const { return message_; }
  const AppErrorPtr &lastError() const { return lastError_; }
  const std::optional<MagnetUri> &recognisedLink() const { return recognised_; }
  QPlainTextEdit *input() const { return input_; }
  // Shows a fixed state (the page gallery).
  void showStateForPreview(bool busy, bool keepWaiting, AppErrorPtr error, std::optional<ParseDiagnostics> diagnostics);

 protected:
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void refresh();
  void startParse(bool keepWaiting);

  AddResourceActions actions_;
  QPlainTextEdit *input_;
  QToolButton *clear_;
  QWidget *inputBox_;
  QWidget *dynamic_ = nullptr;
  QVBoxLayout *dynamicLayout_;
  PillButton *mainButton_ = nullptr;
  bool busy_ = false;
  bool keepWaiting_ = false;
  std::optional<QString> message_;
  AppErrorPtr lastError_;
  std::optional<MagnetUri> recognised_;
  std::optional<ParseDiagnostics> diagnostics_;
};

}  // namespace ovra

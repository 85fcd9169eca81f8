#pragma once

#include "app/messages/domain/app_update_info.h"
#include "app/messages/domain/app_update_progress.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace ovra {

class AppUpdateService;
class GradientProgressBar;

// The version lines and what the current phase of the update run shows (texts only; the dialog draws
// them). Kept apart from the widgets so the texts are easy to check.
struct UpdateDialogTexts {
  QString title;
  QStringList versionLines;  // latest, installed, package size, then "更新说明" and the note lines
  QStringList progressLines;
  bool showBar = false;
  double fraction = 0.0;
  bool errorTone = false;
  QString dismissLabel;  // "以后再说", "退出应用", or empty while a run is busy
  QString actionLabel;   // the phase's main button, empty for none
  bool actionFilled = true;
  bool actionEnabled = true;
  QString secondaryLabel;  // "去授权" while permission is needed
};
UpdateDialogTexts updateDialogTexts(const AppUpdateDecision &decision, bool forced, const AppUpdateProgress &progress);

// The update dialog: the announced and installed versions, the notes, the run's progress and the buttons
// of its phase. A forced dialog cannot be closed except by leaving the app.
class UpdateDialog : public QDialog {
  Q_OBJECT
 public:
  UpdateDialog(std::shared_ptr<AppUpdateService> service, AppUpdateDecision decision, bool forced,
               QWidget *parent = nullptr);
  ~UpdateDialog() override;

  const AppUpdateProgress &shownProgress() const { return progress_; }

 public Q_SLOTS:
  void reject() override;

 protected:
  void done(int result) override;

 private:
  void render();
  void runAction();
  void runSecondary();

  std::shared_ptr<AppUpdateService> service_;
  AppUpdateDecision decision_;
  bool forced_;
  AppUpdateProgress progress_;
  QLabel *title_;
  QVBoxLayout *versions_;
  QVBoxLayout *progressBox_;
  QHBoxLayout *buttons_;
  QMetaObject::Connection lifecycle_;
};

}  // namespace ovra

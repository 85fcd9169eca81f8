#include "app/subtitles/ui/subtitle_file_picker.h"

#include "app/core/signal_wait.h"

#include <QFileDialog>

#include <memory>

namespace ovra {

QCoro::Task<std::optional<QString>> QtSubtitleFilePicker::pickSubtitleFile() {
  // The dialog is owned here and has no parent: a page closing under it cannot free it twice, and the
  // answer always arrives.
  auto dialog = std::make_unique<QFileDialog>();
  dialog->setObjectName(QStringLiteral("subtitleFileDialog"));
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setNameFilter(kNameFilter);
  dialog->setLabelText(QFileDialog::Accept, kAcceptLabel);
  dialog->setWindowModality(Qt::ApplicationModal);
  QFileDialog *shown = dialog.get();
  shown->open();
  const std::optional<int> closedWith = co_await nextSignal(shown, &QDialog::finished);
  const int answer = closedWith.value_or(QDialog::Rejected);
  if (answer != QDialog::Accepted || shown->selectedFiles().isEmpty()) {
    co_return std::nullopt;
  }
  co_return shown->selectedFiles().first();
}

}  // namespace ovra

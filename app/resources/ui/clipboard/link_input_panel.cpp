/*
 * Turns typed, pasted or clipboard-detected text into one link for the onLink hook. The parse
 * button and the Return key both lead to submit(), which gets an outcome from the classifier in
 * LinkInputPanelState and either shows its error or passes the magnet on. Each text change clears
 * the error and runs refresh(), which sets the button's enabled state and adds or removes the
 * clipboard hint. The message and hint slots are emptied and refilled in place, so the input keeps
 * its text and focus.
 */
#include "app/resources/ui/clipboard/link_input_panel.h"

#include "app/resources/domain/links/resource_links.h"
#include "app/resources/ui/parse_views.h"
#include "app/resources/ui/resource_view_kit.h"

#include <QLineEdit>

namespace ovra {

// At most one field of the outcome is set: blank input gives neither, a magnet gives the trimmed
// text, and the other kinds give an error.
LinkSubmitOutcome LinkInputPanelState::submit(const QString &input) {
  const QString t = input.trimmed();
  if (t.isEmpty()) return {};
  const QString unsupported = QStringLiteral("暂不支持解析：当前版本请粘贴资源链接。");
  switch (classifyResourceLink(t)) {
    case ResourceLinkKind::magnet:
      return {t, std::nullopt};
    case ResourceLinkKind::torrentFile:
      return {std::nullopt, QStringLiteral("资源文件") + unsupported};
    case ResourceLinkKind::http:
      return {std::nullopt, QStringLiteral("下载地址") + unsupported};
    case ResourceLinkKind::unknown:
      break;
  }
  return {std::nullopt, QStringLiteral("未识别到有效链接，请确认复制完整后重试。")};
}

LinkInputPanel::LinkInputPanel(Hooks hooks, QWidget *parent) : QWidget(parent), hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("link_input_panel"));
  layout_ = resview::column(this, 10);
  messageSlot_ = new QWidget;
  resview::column(messageSlot_, 0);
  hintSlot_ = new QWidget;
  resview::column(hintSlot_, 0);
  layout_->addWidget(messageSlot_);
  layout_->addWidget(hintSlot_);

  auto *inputRow = new QWidget;
  auto *row = resview::row(inputRow, 10);
  row->addWidget(new AppIcon(AppIconRef::line("magnet"), 22));
  input_ = new QLineEdit;
  input_->setObjectName(QStringLiteral("link_input"));
  input_->setPlaceholderText(QStringLiteral("粘贴资源链接或下载地址"));
  input_->setMinimumHeight(44);
  row->addWidget(input_, 1);
  parseButton_ = makeParseButton([this] { submit(); });
  row->addWidget(parseButton_);
  layout_->addWidget(inputRow);

  connect(input_, &QLineEdit::returnPressed, this, &LinkInputPanel::submit);
  connect(input_, &QLineEdit::textChanged, this, [this] {
    // Every edit clears the notice.
    setError(std::nullopt);
    refresh();
  });
  // No textChanged has fired yet, so this call disables the button for the empty input and shows
  // the hint if links are already detected.
  refresh();
}

void LinkInputPanel::setError(std::optional<QString> error) {
  if (error_ == error) return;
  error_ = std::move(error);
  while (QLayoutItem *item = messageSlot_->layout()->takeAt(0)) {
    if (QWidget *old = item->widget()) {
      old->hide();
      old->deleteLater();  // it may be the control whose click got here
    }
    // takeAt() hands over the layout item, which does not own its widget, so the two are freed
    // separately.
    delete item;
  }
  if (error_) messageSlot_->layout()->addWidget(makeLinkMessageBox(*error_));
  messageSlot_->setVisible(error_.has_value());
}

void LinkInputPanel::refresh() {
  parseButton_->setEnabled(!input_->text().trimmed().isEmpty());
  const QStringList detected = hooks_.detectedLinks ? hooks_.detectedLinks() : QStringList{};
  // The hint is offered only over a blank input, so accepting it does not replace typed text.
  const bool showHint = !detected.isEmpty() && input_->text().trimmed().isEmpty();
  const bool shown = hintSlot_->layout()->count() > 0;
  // The slot's item count records whether the hint is up. If one set of links replaces another,
  // the old hint stays, which works because fillFromClipboard() reads the links at the click.
  if (showHint == shown) return;
  while (QLayoutItem *item = hintSlot_->layout()->takeAt(0)) {
    if (QWidget *old = item->widget()) {
      old->hide();
      old->deleteLater();  // it may be the control whose click got here
    }
    delete item;
  }
  if (showHint) {
    hintSlot_->layout()->addWidget(makeClipboardLinkHint([this] { fillFromClipboard(); },
                                                         [this] {
                                                           if (hooks_.clearDetectedLinks) hooks_.clearDetectedLinks();
                                                         }));
  }
  hintSlot_->setVisible(showHint);
}

void LinkInputPanel::submit() {
  const LinkSubmitOutcome outcome = LinkInputPanelState::submit(input_->text());
  if (outcome.error) {
    setError(outcome.error);
    return;
  }
  // Return works even while the button is disabled, so blank input can get here and ends quietly
  // with neither field set.
  if (!outcome.magnet) return;
  setError(std::nullopt);
  if (hooks_.onLink) hooks_.onLink(*outcome.magnet);
}

void LinkInputPanel::fillFromClipboard() {
  const QStringList detected = hooks_.detectedLinks ? hooks_.detectedLinks() : QStringList{};
  if (detected.isEmpty()) return;
  input_->setText(detected.front());
  input_->setCursorPosition(int(input_->text().size()));
  // setText() emits textChanged only when the text differs, so the error is cleared here for the
  // case where it was the same.
  setError(std::nullopt);
  if (hooks_.clearDetectedLinks) hooks_.clearDetectedLinks();
}

}  // namespace ovra

/*
 * Each user prompt here is a coroutine that suspends until the user has answered or dismissed it.
 * The two sheet contents know nothing of overlays: they only call the callback they were built
 * with. runSheet supplies that callback, puts the content into an overlay on the context's window,
 * and resumes when the overlay reports it has closed. The confirm dialog does not use that path;
 * it is a QDialog whose finished code becomes the answer. Dismissal is an ordinary result, an
 * empty optional or false.
 */
#include "app/player/ui/subtitle_sheets.h"

#include "app/player/ui/subtitle_panel_chip.h"
#include "app/shell/notice/app_sheet.h"
#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/theme.h"
#include "app/subtitles/domain/subtitle_panel_rules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/signal_wait.h"

#include <memory>

namespace ovra {

namespace {

TextStyle sheetText(int px, int weight = 400) { return appTheme().text.bodyMedium.withSize(px).withWeight(weight); }

// A tappable row that owns its callback. It acts on release, not on press, so a press can still be
// abandoned by dragging off the row before letting go.
class SheetRow : public QWidget {
 public:
  SheetRow(std::function<void()> onTap, QWidget *parent) : QWidget(parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent *event) override {
    // Qt sends the release to the widget that took the press, even when the pointer has since left
    // it, hence the bounds test. The last test matters because calling an empty std::function
    // throws.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) {
      onTap_();
    }
  }

 private:
  std::function<void()> onTap_;
};

QWidget *sheetCard(QWidget *content) {
  // A QWidget subclass paints a style sheet background only with this attribute set.
  content->setAttribute(Qt::WA_StyledBackground);
  // The selector uses the object name, which keeps the card's background off its child widgets.
  // The name is read once, here, so callers must set it before calling. The final arg fills both
  // %3 places with the same radius.
  content->setStyleSheet(QStringLiteral("#%1{background:%2;border-top-left-radius:%3px;border-top-right-radius:%3px;}")
                             .arg(content->objectName(), cssColor(appTheme().colors.surface))
                             .arg(ThemeMetrics::sheetTopRadius));
  return content;
}

// Runs a sheet whose content answers through `answer`; a tap on the barrier closes it unanswered.
template <class T, class Build>
QCoro::Task<std::optional<T>> runSheet(QWidget *context, Build build) {
  // With no window to cover, the content is never built, and the caller sees the same empty result
  // as after a dismissal.
  if (!context || !context->window()) {
    co_return std::nullopt;
  }
  // Shared, not a local of this coroutine: the content keeps copies of the callback, and those may
  // outlive this frame.
  auto answer = std::make_shared<std::optional<T>>();
  // The content needs the callback before the overlay exists, and the overlay needs the content,
  // so the callback gets an empty holder that is filled in afterwards. QPointer turns null when
  // the overlay is deleted, so a late tap finds nothing to close.
  auto holder = std::make_shared<QPointer<AppSheetOverlay>>();
  const std::function<void(T)> answerAndClose = [answer, holder](T value) {
    *answer = std::move(value);
    if (*holder) {
      (*holder)->close();
    }
  };
  QWidget *content = build(answerAndClose);
  auto *overlay = new AppSheetOverlay(context->window(), content);
  *holder = overlay;
  // A dismissal also ends this wait; it leaves the answer unset, so nullopt is returned.
  co_await nextSignal(overlay, &AppSheetOverlay::closed);
  co_return *answer;
}

}  // namespace

SubtitleSourceSheetContent::SubtitleSourceSheetContent(std::function<void()> onRescan, QWidget *parent)
    : QWidget(parent) {
  // Must come before sheetCard, which builds its style selector from this name.
  setObjectName(QStringLiteral("subtitle-source-sheet"));
  sheetCard(this);
  const ColorRoles &colors = appTheme().colors;
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 16, 8, 24);
  auto *row = new SheetRow(std::move(onRescan), this);
  row->setObjectName(QStringLiteral("subtitle-source-rescan"));
  auto *rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(16, 10, 16, 10);
  rowLayout->setSpacing(14);
  // Top alignment keeps the icon beside the heading when the description below it wraps onto more
  // lines.
  rowLayout->addWidget(new AppIcon(AppIconRef::line("refresh-cw"), 22, colors.onSurface, row), 0, Qt::AlignTop);
  auto *texts = new QVBoxLayout();
  texts->addWidget(makeWrappedLabel(QStringLiteral("重新扫描本机字幕"), sheetText(15, 600), colors.onSurface, {}, row));
  texts->addWidget(makeWrappedLabel(QStringLiteral("重新匹配同目录字幕文件与容器内嵌字幕轨"), sheetText(12),
                                    colors.onSurfaceVariant, {}, row));
  // The stretch gives the texts all the width the icon leaves, which is what the labels wrap to.
  rowLayout->addLayout(texts, 1);
  layout->addWidget(row);
  auto *note = makeWrappedLabel(
      QStringLiteral("字幕来自你的设备：本机字幕文件与视频容器自带字幕轨；不推荐影视资源、不建立官方字幕库。"),
      sheetText(11), colors.onSurfaceVariant, {}, this);
  note->setContentsMargins(16, 8, 16, 0);
  layout->addWidget(note);
}

SourceLanguageSheetContent::SourceLanguageSheetContent(std::function<void(const QString &)> onPick, QWidget *parent)
    : QWidget(parent) {
  // Set before sheetCard for the same reason as in the other sheet: the name is its style
  // selector.
  setObjectName(QStringLiteral("subtitle-language-sheet"));
  sheetCard(this);
  const ColorRoles &colors = appTheme().colors;
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 16, 8, 24);
  auto *title = makeWrappedLabel(QStringLiteral("选择字幕的原语言"), sheetText(16, 600), colors.onSurface, {}, this);
  title->setContentsMargins(16, 0, 16, 8);
  layout->addWidget(title);
  for (const QString &code : sourceLanguageChoices()) {
    // Both captures are copies: the row is tapped long after the constructor's parameter and the
    // loop's reference are gone. The pick reports the language code, never the label shown.
    auto *row = new SheetRow([onPick, code] { onPick(code); }, this);
    row->setObjectName(QStringLiteral("subtitle-language-") + code);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(16, 12, 16, 12);
    rowLayout->addWidget(
        makeWrappedLabel(sourceLanguageLabel(code) + QStringLiteral("字幕"), sheetText(15), colors.onSurface, {}, row));
    layout->addWidget(row);
  }
}

// Lays out title, text and two buttons. The buttons only end the dialog with Qt's standard accept
// and reject codes, so the caller decides what a confirmation does.
SubtitleConfirmDialog::SubtitleConfirmDialog(const SubtitleConfirm &request, QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("subtitle-confirm-dialog"));
  setWindowTitle(request.title);
  setModal(true);
  const ColorRoles &colors = appTheme().colors;
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(12);
  // The dialog's text takes the colour the dialog's palette gives text: the theme's on surface.
  auto *title = makeWrappedLabel(request.title, sheetText(17, 600), colors.onSurface, {}, this);
  title->setObjectName(QStringLiteral("subtitle-confirm-title"));
  layout->addWidget(title);
  auto *text = makeWrappedLabel(request.text, sheetText(14), colors.onSurface, {}, this);
  text->setObjectName(QStringLiteral("subtitle-confirm-text"));
  layout->addWidget(text);
  auto *buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto *cancel = new QPushButton(request.cancelLabel, this);
  cancel->setObjectName(QStringLiteral("subtitle-confirm-cancel"));
  cancel->setFlat(true);
  cancel->setStyleSheet(QStringLiteral("QPushButton{background:transparent;color:%1;border:none;padding:%2px %3px;}")
                            .arg(cssColor(colors.primary))
                            .arg(ThemeMetrics::actionButtonPaddingV)
                            .arg(ThemeMetrics::dialogTextButtonPaddingH));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel);
  auto *confirm = new QPushButton(request.confirmLabel, this);
  confirm->setObjectName(QStringLiteral("subtitle-confirm-ok"));
  // The fill and the text colour below depend on the same flag and have to change together: error
  // goes with onError, primary with onPrimary.
  const QColor fill = request.destructive ? colors.error : colors.primary;
  confirm->setStyleSheet(
      QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:%3px;padding:%4px %5px;}")
          .arg(cssColor(fill), cssColor(request.destructive ? colors.onError : colors.onPrimary))
          .arg(ThemeMetrics::chipRadius)
          .arg(ThemeMetrics::actionButtonPaddingV)
          .arg(ThemeMetrics::actionButtonPaddingH));
  connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(confirm);
  layout->addLayout(buttons);
}

QCoro::Task<bool> showSubtitleConfirm(QWidget *context, SubtitleConfirm request) {
  // Unparented and owned by this frame: a page that closes under the dialog cannot delete it twice, and
  // the answer always arrives.
  auto dialog = std::make_unique<SubtitleConfirmDialog>(request);
  // Having no parent, the dialog is not centred over the page by Qt, so it is moved by hand. The
  // size hint stands in for a size it does not have before it is shown: a 400 by 200 hint around a
  // centre of (960, 540) puts the top left at (760, 440). Without a context the dialog still
  // opens, unlike the sheets.
  if (context && context->window()) {
    dialog->move(context->window()->geometry().center() -
                 QPoint(dialog->sizeHint().width() / 2, dialog->sizeHint().height() / 2));
  }
  SubtitleConfirmDialog *shown = dialog.get();
  // open() returns at once, where exec() would block in a nested event loop; the wait happens in
  // the co_await below.
  shown->open();
  // finished is emitted for accept and reject alike, so one wait covers both. A missing code
  // counts as rejected, leaving an accepted dialog as the one way to get true.
  const std::optional<int> closedWith = co_await nextSignal(shown, &QDialog::finished);
  const int result = closedWith.value_or(QDialog::Rejected);
  co_return result == QDialog::Accepted;
}

QCoro::Task<std::optional<QString>> showSourceLanguageSheet(QWidget *context) {
  auto sheet = runSheet<QString>(context, [](std::function<void(QString)> answer) {
    // Bridges two signatures: the content reports a const reference, while runSheet's answer takes
    // its value by copy.
    return new SourceLanguageSheetContent([answer](const QString &c) { answer(c); });
  });
  std::optional<QString> code = co_await std::move(sheet);
  co_return code;
}

QCoro::Task<bool> showSubtitleSourceSheet(QWidget *context) {
  // The row can only answer true, so the optional is either true or empty, and value_or turns a
  // dismissal into false. The rescan itself is left to the caller.
  auto sheet = runSheet<bool>(context, [](std::function<void(bool)> answer) {
    return new SubtitleSourceSheetContent([answer] { answer(true); });
  });
  const std::optional<bool> tapped = co_await std::move(sheet);
  co_return tapped.value_or(false);
}

}  // namespace ovra

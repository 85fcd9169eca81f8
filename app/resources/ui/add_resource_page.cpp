/*
 * Turns a pasted resource link into an imported resource and shows the progress or failure of that
 * attempt. An edit runs onInputChanged(), while a click or Enter goes through startParse() to
 * parse(); both record their outcome in the message, error, link and busy members and then call
 * refresh(), which rebuilds the lower part of the page from those members and the input text.
 * parse() is a coroutine that can outlive the page, so it checks a guarded pointer after its wait.
 * The busy flag admits one import at a time and locks the input meanwhile.
 */
#include "app/resources/ui/add_resource_page.h"
#include "app/shell/pages/legal/legal_document_page.h"

#include "app/resources/ui/parse_views.h"
#include "app/resources/ui/resource_routes.h"
#include "app/resources/ui/resource_view_kit.h"
#include "app/shell/entry/error_hooks.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

namespace ovra {

using resview::TextRole;

AddResourcePage::AddResourcePage(std::optional<QString> initialLink, bool autoParse, AddResourceActions actions,
                                 QWidget *parent)
    : QWidget(parent), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("add_resource_page"));
  auto *page = resview::column(this, 0);
  auto *bar = new AppBar(QStringLiteral("添加资源"));
  bar->setLeading(makeBackButton(this));
  page->addWidget(bar);

  auto *content = new QWidget;
  auto *layout = resview::column(content, 14, QMargins(20, 16, 20, 24));

  inputBox_ = new QWidget;
  auto *inputLayout = resview::column(inputBox_, 0);
  input_ = new QPlainTextEdit;
  input_->setObjectName(QStringLiteral("add_resource_input"));
  input_->setPlaceholderText(QStringLiteral("粘贴资源链接或下载地址"));
  // Lets eventFilter() see the field's key presses and resizes before the field does.
  input_->installEventFilter(this);
  inputLayout->addWidget(input_);
  // A child of the field but in no layout, so eventFilter() has to place it whenever the field
  // changes size.
  clear_ = new QToolButton(input_);
  clear_->setObjectName(QStringLiteral("add_resource_clear"));
  clear_->setToolTip(QStringLiteral("清空"));
  clear_->setText(QStringLiteral("✕"));
  clear_->setAutoRaise(true);
  connect(clear_, &QToolButton::clicked, this, &AddResourcePage::clearInput);
  layout->addWidget(inputBox_);

  // Holds only what refresh() rebuilds; the field stays outside, so a rebuild keeps its text and
  // cursor.
  dynamic_ = new QWidget;
  dynamicLayout_ = resview::column(dynamic_, 12);
  layout->addWidget(dynamic_);
  layout->addWidget(
      resview::text(QStringLiteral("解析需要从可用来源获取资源信息，可能要等一会儿；失败会给出原因与下一步。"),
                    TextRole::muted, QStringLiteral("add_resource_footnote")));
  layout->addStretch(1);
  page->addWidget(makePlainScrollArea(content), 1);

  // Connected before the initial link is set, so setPlainText() below already runs
  // onInputChanged(), which needs the dynamicLayout_ created above.
  connect(input_, &QPlainTextEdit::textChanged, this, [this] { onInputChanged(input_->toPlainText()); });
  const QString link = initialLink.value_or(QString()).trimmed();
  if (!link.isEmpty()) {
    input_->setPlainText(link);
    recognised_ = MagnetUri::tryParse(link);
    if (autoParse) {
      // After the first frame, provided the page is still shown.
      QPointer<AddResourcePage> self(this);
      QTimer::singleShot(0, this, [self] {
        if (self) self->startParse(false);
      });
    }
  }
  // Without an initial link no text change has occurred, and this call is what first creates the
  // parse button.
  refresh();
}

// The body is the page without its app bar. A body of 600 pixels gives a box of 204; one of 400
// would give 136 and is raised to 160, one of 1000 would give 340 and is held at 300.
void AddResourcePage::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // 34 % of the body's height, between 160 and 300 pixels.
  inputBox_->setFixedHeight(std::clamp(int((height() - AppBar::kHeight) * 0.34), 160, 300));
}

bool AddResourcePage::eventFilter(QObject *watched, QEvent *event) {
  // The field gets its width from the layout after the page's own resize: the clear button follows the field.
  if (watched == input_ && event->type() == QEvent::Resize) {
    clear_->move(input_->width() - clear_->sizeHint().width() - 8, 8);
  }
  if (watched == input_ && event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    // Shift+Enter still breaks the line. A plain Enter is consumed even while busy, so it never
    // puts a line break into the link.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
      if (!busy_) startParse(false);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// An edit makes the last message and failure obsolete, so both go before the new text is tried as
// a link; blank text counts as no link and not as an unrecognised one.
void AddResourcePage::onInputChanged(const QString &text) {
  message_.reset();
  lastError_.reset();
  const QString trimmed = text.trimmed();
  recognised_ = trimmed.isEmpty() ? std::nullopt : MagnetUri::tryParse(trimmed);
  refresh();
}

// The direct call makes the reset independent of the field's change signal; if that fires too, the
// second run sees the same empty text and ends in the same state.
void AddResourcePage::clearInput() {
  input_->clear();
  onInputChanged(QString());
}

void AddResourcePage::startParse(bool keepWaiting) {
  spawnGuarded(parse(keepWaiting), QStringLiteral("add resource parse"));
}

QCoro::Task<void> AddResourcePage::parse(bool keepWaiting) {
  const QString link = input_->toPlainText().trimmed();
  if (link.isEmpty()) {
    message_ = QStringLiteral("请粘贴资源链接");
    lastError_.reset();
    refresh();
    co_return;
  }
  // There is no suspension between this test and setting busy_, so two quick triggers cannot both
  // start an import.
  if (busy_ || !actions_.importMagnet) co_return;
  QPointer<AddResourcePage> self(this);
  busy_ = true;
  keepWaiting_ = keepWaiting;
  diagnostics_.reset();
  message_.reset();
  lastError_.reset();
  refresh();
  ParseProgressCallback progress;
  // Only the long wait reports progress; the short one passes an empty callback. The callback
  // checks the page each time because the import may still report after the page is gone.
  if (keepWaiting) {
    progress = [self](const ParseDiagnostics &diagnostics) {
      if (!self) return;
      self->diagnostics_ = diagnostics;
      self->refresh();
    };
  }
  const auto budget = keepWaiting ? std::chrono::milliseconds(120000) : std::chrono::milliseconds(40000);
  // Copies: the page may be gone when the import ends, the import itself runs on.
  auto importMagnet = actions_.importMagnet;
  const Result<ResourceFolder> imported = co_await importMagnet(link, budget, progress);
  if (!self) co_return;
  busy_ = false;
  // The cloud list is invalidated before the page changes. Replacing the page comes last and is
  // followed by an immediate return, since this object may not survive it.
  if (imported.isSuccess()) {
    const Resource &resource = imported.value().detail.resource;
    if (actions_.track) {
      actions_.track(QStringLiteral("resource_add"),
                     EventPropertyMap{{"resource_id", resource.id}, {"source", "magnet"}});
    }
    if (actions_.invalidateCloudList) actions_.invalidateCloudList();
    if (actions_.replacePage) actions_.replacePage(resourceRouteFor(resource));
    co_return;
  }
  // The kept error selects the failure card and decides whether refresh() offers the longer wait.
  lastError_ = imported.error();
  if (actions_.track) {
    actions_.track(QStringLiteral("resource_parse_failed"),
                   EventPropertyMap{{"error_code", lastError_->wireCode()}, {"source", "magnet"}});
  }
  refresh();
}

// Sets the fields directly and starts no import. The message and the recognised link are left
// alone, so they still follow from the input text; a busy preview stays busy until the next call.
void AddResourcePage::showStateForPreview(bool busy, bool keepWaiting, AppErrorPtr error,
                                          std::optional<ParseDiagnostics> diagnostics) {
  busy_ = busy;
  keepWaiting_ = keepWaiting;
  lastError_ = std::move(error);
  diagnostics_ = std::move(diagnostics);
  refresh();
}

void AddResourcePage::refresh() {
  input_->setEnabled(!busy_);
  clear_->setVisible(!input_->toPlainText().isEmpty());
  clear_->setEnabled(!busy_);
  // A refresh can be started by a click on one of these very buttons, so they are deleted later,
  // once their handler has returned. Until then they are hidden, or old and new widgets would show
  // together.
  while (QLayoutItem *item = dynamicLayout_->takeAt(0)) {
    if (QWidget *old = item->widget()) {
      old->hide();
      old->deleteLater();
    }
    delete item;
  }
  QPointer<AddResourcePage> self(this);
  const auto retry = [self] {
    if (self) self->startParse(false);
  };
  const auto longer = [self] {
    if (self) self->startParse(true);
  };
  if (message_)
    dynamicLayout_->addWidget(resview::text(*message_, TextRole::error, QStringLiteral("add_resource_message")));
  // A failure takes the place of both the link card and the unrecognised hint. Empty input shows
  // neither.
  if (!lastError_ && recognised_) {
    dynamicLayout_->addWidget(makeRecognisedLinkCard(*recognised_));
    dynamicLayout_->addWidget(resview::text(
        QStringLiteral("解析结果取决于当前网络与资源可用性；如果暂时失败，可以切换网络后重试。"), TextRole::muted));
  } else if (!lastError_ && !input_->toPlainText().trimmed().isEmpty()) {
    dynamicLayout_->addWidget(resview::text(QStringLiteral("未识别到有效资源链接，请确认链接复制完整后重试。"),
                                            TextRole::muted, QStringLiteral("add_resource_unrecognised")));
  }
  if (lastError_) dynamicLayout_->addWidget(makeFailureCard(lastError_, retry, metadataTimeoutAdvice(lastError_)));
  // The row is present while a long wait runs, to show its diagnostics, and after a failure for
  // which canKeepWaiting() holds. A running short wait has no row, as its error was reset at the
  // start.
  if ((busy_ && keepWaiting_) || canKeepWaiting(lastError_)) {
    dynamicLayout_->addWidget(new KeepWaitingRow(busy_, keepWaiting_, diagnostics_, longer));
  }
  QString label = QStringLiteral("解析");
  if (busy_) label = keepWaiting_ ? QStringLiteral("正在继续等待…") : QStringLiteral("正在解析资源信息…");
  // A new button on each refresh, so a pointer to an earlier one must not be kept. While busy it
  // has no action and no icon, and a spinner stands beside it.
  mainButton_ =
      new PillButton(label, busy_ ? std::function<void()>{} : std::function<void()>(retry),
                     resview::pill(V3PillStyle::solid, busy_ ? std::nullopt : std::optional(AppIconRef::line("search")),
                                   false, true, 48));
  mainButton_->setObjectName(QStringLiteral("add_resource_parse"));
  mainButton_->setEnabled(!busy_);
  if (busy_) {
    auto *busyRow = new QWidget;
    auto *row = resview::row(busyRow, 8);
    row->addWidget(new CircularSpinner(16, 2));
    row->addWidget(mainButton_, 1);
    dynamicLayout_->addWidget(busyRow);
  } else {
    dynamicLayout_->addWidget(mainButton_);
  }
}

}  // namespace ovra

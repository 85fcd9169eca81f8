/*
 * Shows a feedback form above the user's earlier entries, or a signed-out view in place of both. A
 * change of presence goes through redraw, which builds the whole body anew, while a change in the
 * history data swaps only the lower block through rebuildHistory. Each edit of the text runs
 * contentChanged and from there updateSubmitState, which sets the counter, the hint and the button
 * together. The chosen kind and the busy flag belong to the page and so outlast any one form. The
 * coroutines hold guarded pointers, because page and container may go while a request runs.
 */
#include "app/messages/ui/feedback_page.h"

#include "app/account/account_module.h"
#include "app/core/app_config.h"
#include "app/core/format.h"
#include "app/core/net/device_api.h"
#include "app/data/core_providers.h"
#include "app/messages/domain/feedback_form.h"
#include "app/messages/domain/feedback_providers.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/notice/app_toast.h"
#include "app/shell/notice/local_file_opener.h"
#include "app/shell/pages/legal/legal_document_page.h"
#include "app/shell/ui/action_row.h"
#include "app/shell/ui/app_bar.h"
#include "app/shell/ui/app_card.h"
#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/chips.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/pill_button.h"
#include "app/shell/ui/placeholders.h"
#include "app/shell/ui/progress_and_tabs.h"
#include "app/shell/ui/view_error.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace ovra {

namespace {

// A small tinted box.
class TintedBox : public QWidget {
 public:
  TintedBox(const QColor &color, QWidget *parent = nullptr) : QWidget(parent), color_(color) {}

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
  }

 private:
  QColor color_;
};

// The reply box: an accent bar on the left edge, "官方回复" and the reply.
class ReplyBox : public QWidget {
 public:
  ReplyBox(const QString &reply, const AppTheme &theme)
      : accent_(theme.colors.primary), fill_(theme.colors.surfaceContainerHigh) {
    setObjectName(QStringLiteral("feedback_reply"));
    auto *column = new QVBoxLayout(this);
    // The left margin of 14 covers the 3-wide accent bar and leaves 11 between it and the text.
    column->setContentsMargins(14, 10, 12, 10);
    auto *caption = new QHBoxLayout;
    caption->setSpacing(6);
    caption->addWidget(new AppIcon(AppIconRef::line("inbox"), 14, theme.colors.primary));
    caption->addWidget(makePlainLabel(QStringLiteral("官方回复"), theme.text.labelMedium, theme.colors.primary));
    caption->addStretch(1);
    column->addLayout(caption);
    column->addWidget(makeWrappedLabel(reply, theme.text.bodyMedium, theme.colors.onSurface));
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    // The bar is drawn after the fill so that it lies on top; its radius of 1.5 is half its width,
    // which rounds both ends fully.
    painter.setBrush(accent_);
    painter.drawRoundedRect(QRectF(0, 0, 3, height()), 1.5, 1.5);
  }

 private:
  QColor accent_;
  QColor fill_;
};

// Builds the card of one earlier entry: kind and status chips with the age, the text, and the
// reply when there is one. Only the replied status gets the brand tone; every other status stays
// gray.
QWidget *historyItem(const FeedbackItem &item, const Clock &clock, const AppTheme &theme) {
  auto *inner = new QWidget;
  auto *column = new QVBoxLayout(inner);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto *tags = new QHBoxLayout;
  tags->setSpacing(6);
  tags->addWidget(new ToneChip(feedbackTypeLabel(item.type), V3ChipTone::gray));
  tags->addWidget(new ToneChip(feedbackStatusLabel(item.status),
                               item.status == FeedbackStatus::replied ? V3ChipTone::brand : V3ChipTone::gray));
  tags->addStretch(1);
  tags->addWidget(
      makePlainLabel(Format::relativeTime(item.createdAt, clock), theme.text.bodySmall, theme.colors.onSurfaceVariant));
  column->addLayout(tags);
  // The content cut to at most three lines.
  QLabel *content =
      makeWrappedLabel(item.content, theme.text.bodyMedium, theme.colors.onSurface, Qt::AlignLeft | Qt::AlignTop);
  // The limit is three line heights plus 2, so a line spacing of 20 gives 62. The label is
  // top-aligned, so what is cut off is the end of the text and not its start.
  content->setMaximumHeight(QFontMetrics(theme.text.bodyMedium.font()).lineSpacing() * 3 + 2);
  column->addWidget(content);
  // A missing reply and one made only of blanks are treated alike: neither gets a box.
  const QString reply = item.reply.value_or(QString()).trimmed();
  if (!reply.isEmpty()) column->addWidget(new ReplyBox(reply, theme));
  auto *card = new AppCard(inner);
  card->setObjectName(QStringLiteral("feedback_history_item"));
  return card;
}

QWidget *noteCard(const char *icon, const QString &title, const QString &text, const AppTheme &theme) {
  auto *inner = new QWidget;
  auto *row = new QHBoxLayout(inner);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(new AppIcon(AppIconRef::line(icon), 22, theme.colors.primary), 0, Qt::AlignTop);
  auto *texts = new QVBoxLayout;
  texts->addWidget(makePlainLabel(title, theme.text.titleMedium.withSize(15), theme.colors.onSurface));
  texts->addWidget(makeWrappedLabel(text, theme.text.bodySmall, theme.colors.onSurfaceVariant));
  row->addLayout(texts, 1);
  return new AppCard(inner);
}

QWidget *headerWithSubtitle(const QString &title, const QString &subtitle, const AppTheme &theme) {
  auto *header = new QWidget;
  auto *column = new QVBoxLayout(header);
  column->setContentsMargins(4, 8, 4, 4);
  column->setSpacing(2);
  column->addWidget(makePlainLabel(title, theme.text.titleMedium, theme.colors.onSurface));
  // An empty subtitle adds no label, so it takes up no line under the title.
  if (!subtitle.isEmpty())
    column->addWidget(makePlainLabel(subtitle, theme.text.bodySmall, theme.colors.onSurfaceVariant));
  return header;
}

}  // namespace

FeedbackPage::FeedbackPage(ServiceContainer &container, QUrl takedownUrl, QWidget *parent)
    : SwappedBodyPage(QStringLiteral("意见与反馈"), parent),
      container_(&container),
      takedownUrl_(std::move(takedownUrl)) {
  setObjectName(QStringLiteral("feedback_page"));
  appBar()->setLeading(makeBackButton(this));
  QPointer<FeedbackPage> self(this);
  // Redraws only when the presence itself changes. Other changes to the user's state leave the
  // form alone, so typing is not disturbed by them.
  userWatch_ = featureHooks().watchCurrentUser(container, [self](const CurrentUserState &state) {
    if (self && state.presence != self->presence_) {
      self->presence_ = state.presence;
      self->redraw();
    }
  });
  // The watch may already have reported a new presence while it was being set up, in which case
  // the body exists. Otherwise the first body is built here.
  if (!body()) redraw();
  // After the first frame: the replies count as seen.
  QTimer::singleShot(0, this, [self] { spawnGuarded(markRepliesSeen(self), QStringLiteral("feedback replies seen")); });
}

// Builds the body for the current presence. The order matters: typed text is read from the old
// fields first, then the old history is let go, and only then does buildForm replace the field
// pointers.
void FeedbackPage::redraw() {
  if (!container_) return;
  const bool signedIn = presence_ == UserPresence::signedIn;
  // What was typed survives a redraw of the form.
  const QString typed = content_ ? content_->toPlainText() : QString();
  const QString contact = contact_ ? contact_->text() : QString();
  QWidget *next = nullptr;
  // The old listener stops before its widgets are replaced. Clearing historyView_ also keeps
  // rebuildHistory from taking a view of the old form out of the new form's layout.
  history_.reset();
  historyLayout_ = nullptr;
  historyView_ = nullptr;
  if (!signedIn) {
    // Without a form these must be null: contentLength then gives 0 and updateSubmitState returns
    // early. A draft is therefore not carried across a sign-out.
    content_ = nullptr;
    contact_ = nullptr;
    next = makeSignedOutView();
  } else {
    QPointer<FeedbackPage> self(this);
    next = new ListPlaceholder(buildForm(), [self] {
      if (self) spawnGuarded(self->refresh(), QStringLiteral("feedback refresh"));
    });
    history_ = container_->listen(myFeedbackProvider, [self](const AsyncValue<std::vector<FeedbackItem>> &) {
      if (self) self->rebuildHistory();
    });
    // The first history view is built directly from the value as it stands; the listener above
    // rebuilds it at later reports.
    rebuildHistory();
    contact_->setText(contact);
    // The editor's signal is already connected, so restoring the text runs contentChanged and
    // brings the counter, the hint, the button and lastContent_ into line with it.
    content_->setPlainText(typed);
  }
  setBody(next);
}

// Builds the signed-in page and points the member fields at its new widgets. The history part is
// left as an empty slot for rebuildHistory to fill.
QWidget *FeedbackPage::buildForm() {
  const AppTheme &theme = themeOf(this);
  auto *page = new QWidget;
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(16, 12, 16, 24);
  column->setSpacing(12);
  column->addWidget(headerWithSubtitle(QStringLiteral("提交反馈"), QStringLiteral("我们会认真查看"), theme));

  auto *form = new QWidget;
  auto *fields = new QVBoxLayout(form);
  fields->setContentsMargins(0, 0, 0, 0);
  fields->setSpacing(10);
  QStringList labels;
  // The kind chosen earlier stays selected in a rebuilt form; if it is not among the four on
  // offer, the first tab is shown.
  int selected = 0;
  for (int i = 0; i < 4; ++i) {
    labels << feedbackTypeLabel(kFeedbackTypesOffered[i]);
    if (kFeedbackTypesOffered[i] == type_) selected = i;
  }
  QPointer<FeedbackPage> self(this);
  tabs_ = new SegmentedTabs(labels, selected, [self](int index) {
    if (self && index >= 0 && index < 4) self->setType(kFeedbackTypesOffered[index]);
  });
  tabs_->setObjectName(QStringLiteral("feedback_type"));
  fields->addWidget(tabs_);

  takedownHint_ = new TintedBox(theme.colors.primaryContainer);
  takedownHint_->setObjectName(QStringLiteral("feedback_takedown_hint"));
  auto *hintRow = new QVBoxLayout(takedownHint_);
  hintRow->setContentsMargins(12, 10, 12, 6);
  hintRow->addWidget(makeWrappedLabel(
      QStringLiteral("涉及版权下架请提交正式权利通知（需要资源标识，可在云盘长按资源复制），便于停止平台分发。"),
      theme.text.bodySmall, theme.colors.onPrimaryContainer));
  QPushButton *go = makeThemedButton(QStringLiteral("去提交"), ButtonVariant::text);
  go->setObjectName(QStringLiteral("feedback_takedown_go"));
  // The handler carries its own copy of the address and is tied to the button, so it needs nothing
  // from the page when clicked.
  const QUrl takedown = takedownUrl_;
  QObject::connect(go, &QPushButton::clicked, go, [takedown] { launchExternalUrl(takedown); });
  hintRow->addWidget(go, 0, Qt::AlignRight);
  // The hint is built for every kind and merely hidden, so that setType can show it without
  // rebuilding the form.
  takedownHint_->setVisible(type_ == FeedbackType::report);
  fields->addWidget(takedownHint_);

  content_ = new QPlainTextEdit;
  content_->setObjectName(QStringLiteral("feedback_content"));
  content_->setPlaceholderText(QStringLiteral("至少输入 10 个字，越具体越方便我们处理"));
  content_->setFont(theme.text.bodyMedium.font());
  const int line = QFontMetrics(content_->font()).lineSpacing();
  // The editor is between four and six lines high plus 16: a line spacing of 20 gives 96 to 136.
  // Longer text scrolls inside it.
  content_->setMinimumHeight(line * 4 + 16);
  content_->setMaximumHeight(line * 6 + 16);
  // A new editor starts empty, so the fallback text of the previous one must not linger.
  lastContent_.clear();
  QObject::connect(content_, &QPlainTextEdit::textChanged, this, &FeedbackPage::contentChanged);
  fields->addWidget(content_);
  counter_ = makePlainLabel(feedbackCounterText(0), theme.text.bodySmall, theme.colors.onSurfaceVariant);
  counter_->setObjectName(QStringLiteral("feedback_counter"));
  fields->addWidget(counter_, 0, Qt::AlignRight);
  missing_ = makePlainLabel(QString(), theme.text.bodySmall, theme.colors.error);
  missing_->setObjectName(QStringLiteral("feedback_missing"));
  // Hidden until updateSubmitState finds that something is missing.
  missing_->hide();
  fields->addWidget(missing_);

  fields->addWidget(new Divider);
  fields->addWidget(makePlainLabel(QStringLiteral("联系方式（选填）"), theme.text.labelLarge, theme.colors.onSurface));
  contact_ = new QLineEdit;
  contact_->setObjectName(QStringLiteral("feedback_contact"));
  // QLineEdit enforces its own limit, so the contact needs no change handler. QPlainTextEdit has
  // no such limit, which is why the content is checked in contentChanged.
  contact_->setMaxLength(kFeedbackContactMaxLength);
  contact_->setPlaceholderText(QStringLiteral("手机号或其它能找到你的方式"));
  contact_->addAction(
      QIcon(QPixmap::fromImage(renderAppIcon(AppIconRef::line("smartphone"), 18, theme.colors.onSurfaceVariant))),
      QLineEdit::LeadingPosition);
  fields->addWidget(contact_);

  auto *note = new QHBoxLayout;
  note->setSpacing(6);
  note->addWidget(new AppIcon(AppIconRef::line("shield-check"), 16, theme.colors.onSurfaceVariant), 0, Qt::AlignTop);
  note->addWidget(makeWrappedLabel(QStringLiteral("提交时会附带 App 版本、手机型号与系统版本，仅用于定位问题。"),
                                   theme.text.bodySmall, theme.colors.onSurfaceVariant),
                  1);
  fields->addLayout(note);

  submitButton_ = new PillButton(
      QStringLiteral("提交反馈"),
      [self] {
        if (self) spawnGuarded(self->submit(), QStringLiteral("feedback submit"));
      },
      PillButton::Options{V3PillStyle::solid, AppIconRef::line("send"), false, true, 47});
  submitButton_->setObjectName(QStringLiteral("feedback_submit"));
  fields->addWidget(submitButton_);
  column->addWidget(new AppCard(form));

  auto *history = new QWidget;
  // This slot stays in place for the life of the form, so the view inside it can be swapped
  // without touching the fields above.
  historyLayout_ = new QVBoxLayout(history);
  historyLayout_->setContentsMargins(0, 0, 0, 0);
  historyLayout_->setSpacing(12);
  column->addWidget(history);
  column->addStretch(1);
  // Has to follow the creation of the counter, the hint and the button, because it sets all three.
  updateSubmitState();
  return page;
}

// Serves the tabs' own callback and any other caller: the index is sent back to the tabs, so the
// selection follows type_ whoever set it. A kind that is not on offer leaves the selection where
// it was.
void FeedbackPage::setType(FeedbackType type) {
  type_ = type;
  if (tabs_) {
    for (int i = 0; i < 4; ++i) {
      if (kFeedbackTypesOffered[i] == type) tabs_->setSelectedIndex(i);
    }
  }
  if (takedownHint_) takedownHint_->setVisible(type == FeedbackType::report);
}

int FeedbackPage::contentLength() const { return content_ ? feedbackContentLength(content_->toPlainText()) : 0; }

bool FeedbackPage::canSubmit() const { return feedbackCanSubmit(contentLength(), busy_); }

// Runs at every change of the text, clips it when it is too long, keeps the result as the next
// fallback and updates the form's state.
void FeedbackPage::contentChanged() {
  const QString text = content_->toPlainText();
  // The limit holds on every change, typed or pasted, and never cuts a character in half.
  if (feedbackContentLength(text) > kFeedbackMaxLength) {
    // The blanks around the text are added to the cut length: two leading spaces and one trailing
    // line feed move the cut to the maximum plus 3.
    const QString clipped = clipToGraphemes(text, kFeedbackMaxLength + int(text.size() - text.trimmed().size()));
    // The added length can let too much through. With text 2 over the maximum and 3 trailing
    // blanks, the cut at maximum plus 3 keeps all the text and one blank. The last accepted text
    // is put back in that case.
    const QString kept = feedbackContentLength(clipped) > kFeedbackMaxLength ? lastContent_ : clipped;
    // Without the blocker, setPlainText would emit textChanged and enter this method again from
    // within.
    QSignalBlocker blocker(content_);
    content_->setPlainText(kept);
    // setPlainText leaves the cursor at the start, so it is moved to the end, where typing can go
    // on.
    QTextCursor cursor = content_->textCursor();
    cursor.movePosition(QTextCursor::End);
    content_->setTextCursor(cursor);
  }
  // Read from the editor again, because the text may just have been replaced by a shorter one.
  lastContent_ = content_->toPlainText();
  updateSubmitState();
}

// Derives everything that depends on the length or the busy flag. It has to be called after each
// change to either, and does nothing while no form exists.
void FeedbackPage::updateSubmitState() {
  if (!content_) return;
  const int length = contentLength();
  counter_->setText(feedbackCounterText(length));
  const std::optional<QString> missing = feedbackMissingText(length);
  missing_->setText(missing.value_or(QString()));
  missing_->setVisible(missing.has_value());
  submitButton_->setText(busy_ ? QStringLiteral("提交中…") : QStringLiteral("提交反馈"));
  submitButton_->setEnabled(canSubmit());
}

// Replaces the history block with one built from the provider's present value. It needs the slot
// made by buildForm and returns at once without it.
void FeedbackPage::rebuildHistory() {
  if (!historyLayout_ || !container_) return;
  if (historyView_) {
    historyLayout_->removeWidget(historyView_);
    // The old view is hidden now and deleted later: if its own retry button led here, it must not
    // be destroyed while that click is still being handled. Until then it remains a child of the
    // slot and would otherwise show.
    historyView_->hide();
    historyView_->deleteLater();
  }
  const AppTheme &theme = themeOf(this);
  const Clock *clock = container_->read(appClockProvider);
  auto *view = new QWidget;
  auto *column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  // Kept in a local value because the items below are a reference into it.
  const AsyncValue<std::vector<FeedbackItem>> value = container_->read(myFeedbackProvider);
  QPointer<ServiceContainer> container = container_;
  // Loading is tested first and failure second, so the items are read only when neither applies.
  if (value.isLoading()) {
    column->addWidget(headerWithSubtitle(QStringLiteral("我的反馈"), {}, theme));
    column->addWidget(new AppCard(new LoadingView(QStringLiteral("正在读取反馈记录…"), true)));
  } else if (value.hasError()) {
    column->addWidget(headerWithSubtitle(QStringLiteral("我的反馈"), {}, theme));
    column->addWidget(new AppCard(new RetryErrorView(
        viewErrorFrom(value.error()),
        [container] {
          if (container) container->invalidate(myFeedbackProvider);
        },
        QStringLiteral("重试"), true)));
  } else {
    const std::vector<FeedbackItem> &items = value.value();
    // The count appears only when there are entries: three give "最近 3 条", none gives no subtitle.
    column->addWidget(headerWithSubtitle(
        QStringLiteral("我的反馈"), items.empty() ? QString() : QStringLiteral("最近 %1 条").arg(items.size()), theme));
    if (items.empty()) {
      column->addWidget(noteCard("inbox", QStringLiteral("还没有反馈记录"),
                                 QStringLiteral("提交后，处理进度和官方回复会显示在这里"), theme));
    } else {
      column->addWidget(noteCard("check-check", QStringLiteral("官方回复会同步到这里"),
                                 QStringLiteral("反馈记录仅你自己可见"), theme));
      for (const FeedbackItem &item : items) column->addWidget(historyItem(item, *clock, theme));
    }
  }
  view->setObjectName(QStringLiteral("feedback_history"));
  historyLayout_->addWidget(view);
  // Remembered so that the next rebuild knows which view to take out.
  historyView_ = view;
}

// Hands over a guarded pointer, which is copied into the coroutine's frame and can still be tested
// after the page is gone.
QCoro::Task<void> FeedbackPage::submit() { return submitWith(QPointer<FeedbackPage>(this)); }

// Sends the form and reports the outcome in a toast. Before the wait the page is known to exist;
// after it, each use of the page comes behind a new check.
QCoro::Task<void> FeedbackPage::submitWith(QPointer<FeedbackPage> self) {
  // A second call while one is under way ends here, so the same text is not sent twice.
  if (!self || !self->content_ || !self->container_ || self->busy_) co_return;
  const QString content = self->content_->toPlainText().trimmed();
  // Text that is too short ends the call without a notice, since the form already shows what is
  // missing.
  if (feedbackContentLength(content) < kFeedbackMinLength) co_return;
  // Set before the first wait; set any later, a second tap could pass the check above.
  self->busy_ = true;
  self->updateSubmitState();
  QPointer<ServiceContainer> container = self->container_;
  // The exception is stored and shown after the handler, so that success and failure share one
  // ending where the busy flag falls.
  std::exception_ptr failure;
  try {
    const DeviceInfo device = DeviceInfo::current();
    const QString contact = self->contact_->text().trimmed();
    const QString version = container->read(appEnvironmentProvider).clientVersion;
    std::shared_ptr<FeedbackApi> api = container->read(feedbackApiProvider);
    QCoro::Task<FeedbackItem> sending =
        api->submit(self->type_, content, contact.isEmpty() ? std::nullopt : std::optional<QString>(contact), version,
                    device.deviceName, device.osVersion);
    co_await std::move(sending);
    if (self) {
      // The text goes; the contact and the kind stay for the next one.
      self->content_->clear();
      // Makes the history read again so that it can include the new entry.
      if (container) container->invalidate(myFeedbackProvider);
      showAppToast(QStringLiteral("已收到你的反馈"), self->window(), kDefaultToastDuration, std::nullopt,
                   AppNoticeKind::success);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // If the page was closed meanwhile there is no form to reset and no window for a toast, so an
  // error is dropped quietly.
  if (!self) co_return;
  if (failure)
    showAppToast(feedbackErrorMessage(failure), self->window(), kDefaultToastDuration, std::nullopt,
                 AppNoticeKind::error);
  self->busy_ = false;
  // Clearing the editor updated the form while busy_ was still true, so the button's text and
  // state must be set once more now.
  self->updateSubmitState();
}

// Drops the history and the unread count, then waits for the new history. The task thus ends when
// the reading is over, whether it succeeded or failed.
QCoro::Task<void> FeedbackPage::refresh() {
  QPointer<FeedbackPage> self(this);
  QPointer<ServiceContainer> container = container_;
  if (!container) co_return;
  container->invalidate(myFeedbackProvider);
  container->invalidate(feedbackUnreadCountProvider);
  try {
    QCoro::Task<std::vector<FeedbackItem>> history = container->future(myFeedbackProvider);
    co_await std::move(history);
  } catch (...) {
    // The history section shows the failure.
  }
}

// Tells the service that the replies were seen, then makes the unread count read again. Without a
// user nothing is sent.
QCoro::Task<void> FeedbackPage::markRepliesSeen(QPointer<FeedbackPage> self) {
  if (!self || !self->container_) co_return;
  QPointer<ServiceContainer> container = self->container_;
  QCoro::Task<std::optional<User>> reading = readCurrentUserOrNull(*container);
  const std::optional<User> user = co_await std::move(reading);
  // Both the page and the container may have gone while the user was being read, so they are
  // tested again before use.
  if (!self || !container || !user) co_return;
  try {
    std::shared_ptr<FeedbackApi> api = container->read(feedbackApiProvider);
    QCoro::Task<void> marking = api->markRead();
    co_await std::move(marking);
  } catch (...) {
    co_return;  // the count stays as it was
  }
  // Reached only after the service accepted the mark, so the count is not reread for nothing.
  if (container) container->invalidate(feedbackUnreadCountProvider);
}

}  // namespace ovra

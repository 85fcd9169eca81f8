/*
 * Builds the small views of link parsing, from the recognised link to progress, preview and
 * failure, and decides from an error's details which help a failed parse gets. The error's
 * parseDiagnosis string is read in one place and drives two separate choices, the advice text and
 * whether a longer wait is offered; the failure view puts both on screen. The make functions keep
 * no state: they take data and callbacks and return a widget created without a parent, which the
 * caller has to place in a layout or delete. What a view shows is settled when it is built, so a
 * new state needs a new view.
 */
#include "app/resources/ui/parse_views.h"

#include "app/core/format.h"
#include "app/core/user_messages.h"
#include "app/downloads/domain/tasks/task_presentation.h"
#include "app/resources/ui/resource_view_kit.h"

#include <QPushButton>

namespace ovra {

using resview::TextRole;

namespace {

// A null error, an error without details, a missing key and a value that is not a string all end
// as nullopt, so callers handle "no diagnosis" as one case. The type is checked before
// get<std::string>(), which would throw on a number or an object.
std::optional<QString> diagnosisOf(const AppErrorPtr &error) {
  if (!error || !error->hasDetails()) return std::nullopt;
  const JsonMap &details = error->details();
  const auto it = details.find("parseDiagnosis");
  if (it == details.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

}  // namespace

// Only a metadata time-out can be waited out; any other code, or no error, answers false at once.
bool canKeepWaiting(const AppErrorPtr &error) {
  if (!error || error->code() != AppErrorCode::torrentMetadataTimeout) return false;
  const std::optional<QString> diagnosis = diagnosisOf(error);
  // An empty optional is unequal to any string, so a time-out without a diagnosis passes both
  // tests and gives true, as does "metadata_pending". A new diagnosis that makes waiting pointless
  // must be added here, or the wait is offered for it.
  return diagnosis != QStringLiteral("network_limited") && diagnosis != QStringLiteral("no_peers");
}

// The choice rests on the diagnosis string alone; the error code is not looked at. An unknown or
// absent diagnosis gives nullopt, on which makeParseFailureView leaves the line out.
std::optional<QString> metadataTimeoutAdvice(const AppErrorPtr &error) {
  const std::optional<QString> diagnosis = diagnosisOf(error);
  if (diagnosis == QStringLiteral("network_limited")) {
    return QStringLiteral("当前网络环境可能限制连接：请切换 Wi-Fi 或移动网络后再试。");
  }
  if (diagnosis == QStringLiteral("no_peers")) {
    return QStringLiteral("暂未找到可用来源，链接可能已失效：换一条资源链接再试。");
  }
  if (diagnosis == QStringLiteral("metadata_pending")) {
    return QStringLiteral("已经连上一些节点，资源信息还没传完：可以再多等一会儿。");
  }
  return std::nullopt;
}

// Three cases: no diagnostics yet gives the bare waiting text, one peer or more gives the count (3
// peers read "已连接 3 个来源"), and zero says that no source has been found so far.
QString keepWaitingLine(const std::optional<ParseDiagnostics> &diagnostics) {
  if (!diagnostics) return QStringLiteral("正在继续等待…");
  if (diagnostics->peers >= 1) return QStringLiteral("正在继续等待… 已连接 %1 个来源").arg(diagnostics->peers);
  return QStringLiteral("正在继续等待… 暂未发现可用来源");
}

QString mediaKindLabel(ResourceMediaType type) {
  switch (type) {
    case ResourceMediaType::video:
      return QStringLiteral("视频");
    case ResourceMediaType::audio:
      return QStringLiteral("音频");
    case ResourceMediaType::image:
      return QStringLiteral("图片");
    case ResourceMediaType::subtitle:
      return QStringLiteral("字幕");
    case ResourceMediaType::document:
      return QStringLiteral("文档");
    case ResourceMediaType::archive:
      return QStringLiteral("压缩包");
    case ResourceMediaType::other:
      return QStringLiteral("其他");
  }
  // Reached only by a value outside the enumerators, such as one cast from a number. The switch
  // has no default, so a compiler can still warn when a new kind lacks a label.
  return QStringLiteral("其他");
}

// The two flags give three looks: busy and keepWaiting show the spinner with the line, busy alone
// shows the button disabled, and not busy shows it ready to press. keepWaiting has no effect
// unless busy is set, and diagnostics are read only for the spinner line.
KeepWaitingRow::KeepWaitingRow(bool busy, bool keepWaiting, std::optional<ParseDiagnostics> diagnostics,
                               std::function<void()> onKeepWaiting, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("keep_waiting_row"));
  auto *layout = resview::row(this, 10);
  if (busy && keepWaiting) {
    layout->addWidget(new CircularSpinner(16, 2));
    layout->addWidget(resview::text(keepWaitingLine(diagnostics), TextRole::small, QStringLiteral("keep_waiting_line")),
                      1);
    // Leaving here keeps the button out of the waiting look; onKeepWaiting is then dropped unused.
    return;
  }
  // While other work runs the button gets an empty callback as well as being disabled below, so
  // the wait cannot be started a second time from this row.
  auto *button =
      new PillButton(QStringLiteral("再多等一会儿"), busy ? std::function<void()>{} : std::move(onKeepWaiting),
                     resview::pill(V3PillStyle::outline, AppIconRef::line("hourglass"), true));
  button->setObjectName(QStringLiteral("keep_waiting_button"));
  button->setEnabled(!busy);
  layout->addWidget(button);
  layout->addStretch(1);
}

QWidget *makeRecognisedLinkCard(const MagnetUri &magnet) {
  auto *inner = new QWidget;
  auto *layout = resview::column(inner, 6);
  auto *head = new QWidget;
  auto *headRow = resview::row(head, 8);
  headRow->addWidget(new AppIcon(AppIconRef::line("circle-check"), 18));
  headRow->addWidget(resview::text(QStringLiteral("已识别资源链接"), TextRole::bold), 1);
  layout->addWidget(head);
  // A magnet link may carry no name or an empty one; the line is then left out rather than showing
  // "名称：" with nothing after it.
  if (magnet.displayName && !magnet.displayName->isEmpty()) {
    QLabel *name = resview::text(QStringLiteral("名称：") + *magnet.displayName, TextRole::small,
                                 QStringLiteral("recognised_link_name"));
    // Caps the name at two text lines plus 2 pixels: with a line spacing of 18 that is 38 pixels.
    // Without the cap a very long name would stretch the card.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 2);
    layout->addWidget(name);
  }
  layout->addWidget(resview::text(QStringLiteral("链接信息校验通过，点击下方“解析”获取文件列表。"), TextRole::small));
  auto *card = new AppCard(inner, resview::cardPadding(QMargins(14, 12, 14, 12)));
  card->setObjectName(QStringLiteral("recognised_link_card"));
  return card;
}

QWidget *makeParseButton(std::function<void()> onTap) {
  auto *button = new PillButton(QStringLiteral("解析"), std::move(onTap),
                                resview::pill(V3PillStyle::brand, std::nullopt, false, false, 54));
  button->setObjectName(QStringLiteral("parse_button"));
  button->setToolTip(QStringLiteral("解析资源"));
  return button;
}

QWidget *makeLinkMessageBox(const QString &text) {
  return resview::borderedBox(resview::text(text, TextRole::small, QStringLiteral("link_message_text")),
                              QStringLiteral("link_message_box"));
}

// The strip has two separate actions: a tap on the row runs onTap, which its text describes as
// filling the input box, and the x button runs onClose. Neither callback removes the strip here,
// so hiding it is up to the caller.
QWidget *makeClipboardLinkHint(std::function<void()> onTap, std::function<void()> onClose) {
  auto *texts = new QWidget;
  auto *textColumn = resview::column(texts, 2);
  textColumn->addWidget(resview::oneLine(QStringLiteral("已识别剪贴板中的链接"), TextRole::bold));
  textColumn->addWidget(resview::oneLine(QStringLiteral("点一下填入下方输入框"), TextRole::small));
  auto *close = new AppBarIconButton(AppIconRef::line("x"), QStringLiteral("关闭提示"), std::move(onClose));
  close->setObjectName(QStringLiteral("clipboard_hint_close"));
  // Options is filled by position, so these values have to stay in the order of its fields; the
  // nullptr and the {} hold the places of fields this strip leaves unset.
  auto *strip = new ActionRow(ActionRow::Options{new AppIcon(AppIconRef::line("clipboard"), 20),
                                                 texts,
                                                 nullptr,
                                                 close,
                                                 std::move(onTap),
                                                 {},
                                                 52,
                                                 QMargins(12, 6, 6, 6)});
  strip->setObjectName(QStringLiteral("clipboard_link_hint"));
  return strip;
}

QWidget *makeParseProgressView(const QString &link) {
  auto *view = new QWidget;
  view->setObjectName(QStringLiteral("parse_progress_view"));
  auto *layout = resview::column(view, 10);
  auto *head = new QWidget;
  auto *headRow = resview::row(head, 10);
  headRow->addWidget(new CircularSpinner(18, 2));
  headRow->addWidget(resview::text(QStringLiteral("正在解析资源…"), TextRole::bold), 1);
  layout->addWidget(head);
  layout->addWidget(
      resview::text(QStringLiteral("正在通过本机下载引擎获取文件列表，请保持网络畅通。"), TextRole::small));
  QLabel *linkText = resview::text(link, TextRole::small, QStringLiteral("parse_progress_link"));
  // The same two-line cap as on the recognised link card, since magnet links can run to many
  // lines.
  linkText->setMaximumHeight(linkText->fontMetrics().lineSpacing() * 2 + 2);
  layout->addWidget(resview::borderedBox(linkText));
  return view;
}

// The message and the two bottom buttons are always there; the advice and the longer wait depend
// on the error. A time-out with "no_peers" gets advice but no wait button, "metadata_pending" gets
// both, and one without a diagnosis gets only the wait button.
QWidget *makeParseFailureView(const AppErrorPtr &error, std::function<void()> onRetry,
                              std::function<void()> onKeepWaiting, std::function<void()> onClose) {
  auto *view = new QWidget;
  view->setObjectName(QStringLiteral("parse_failure_view"));
  auto *layout = resview::column(view, 10);
  auto *head = new QWidget;
  auto *headRow = resview::row(head, 8);
  headRow->addWidget(
      new AppIcon(AppIconRef::line("circle-alert"), 20, [](const AppTheme &t) { return t.colors.error; }));
  headRow->addWidget(resview::text(QStringLiteral("解析失败"), TextRole::bold), 1);
  layout->addWidget(head);
  layout->addWidget(resview::text(userMessageFor(error), TextRole::body, QStringLiteral("parse_failure_message")));
  if (const auto advice = metadataTimeoutAdvice(error)) {
    layout->addWidget(resview::text(*advice, TextRole::small, QStringLiteral("parse_failure_advice")));
  }
  // The row is built in its idle look, with no diagnostics to show. When waiting cannot help,
  // onKeepWaiting is never handed on and goes away with this call.
  if (canKeepWaiting(error))
    layout->addWidget(new KeepWaitingRow(false, false, std::nullopt, std::move(onKeepWaiting)));
  auto *buttons = new QWidget;
  auto *buttonRow = resview::row(buttons, 12);
  auto *close = new PillButton(QStringLiteral("关闭"), std::move(onClose), resview::pill(V3PillStyle::outline));
  close->setObjectName(QStringLiteral("parse_failure_close"));
  auto *retry = new PillButton(QStringLiteral("重试"), std::move(onRetry), resview::pill(V3PillStyle::solid));
  retry->setObjectName(QStringLiteral("parse_failure_retry"));
  // Equal stretch factors share the spare width evenly between the two buttons, whatever the
  // length of their labels.
  buttonRow->addWidget(close, 1);
  buttonRow->addWidget(retry, 1);
  layout->addWidget(buttons);
  return view;
}

// Shows the folder line with the full file count and then at most four files in their stored
// order. Six files give four rows and "还有 2 个文件…"; exactly four give no closing line, and an empty
// folder gives only its own line with a count of 0.
QWidget *makeParsePreviewList(const ResourceFolder &folder) {
  auto *view = new QWidget;
  view->setObjectName(QStringLiteral("parse_preview_list"));
  auto *layout = resview::column(view, 6);
  // Layout is captured by value because it is a local pointer; the lambda is used only inside this
  // function. A null leading widget or an empty trailing text adds nothing to the row, which the
  // closing line relies on.
  const auto addRow = [layout](QWidget *leading, const QString &title, TextRole role, const QString &trailing,
                               bool indented) {
    auto *line = new QWidget;
    auto *lineRow = resview::row(line, 8, QMargins(indented ? 22 : 0, 0, 0, 0));
    if (leading) lineRow->addWidget(leading);
    lineRow->addWidget(resview::oneLine(title, role), 1);
    if (!trailing.isEmpty()) lineRow->addWidget(resview::text(trailing, TextRole::muted, {}, false));
    layout->addWidget(line);
  };
  const auto &files = folder.detail.files;
  addRow(new AppIcon(AppIconRef::line("folder"), 18), folder.detail.resource.name, TextRole::bold,
         QStringLiteral("%1 个文件").arg(files.size()), false);
  for (std::size_t i = 0; i < files.size() && i < 4; ++i) {
    const ResourceFile &file = files[i];
    // The cast goes through int, so ResourceMediaType and FileTypeTile::MediaType must number
    // their kinds alike. Reordering one enum alone would still compile and show wrong tiles.
    auto *tile = new FileTypeTile(FileTypeTile::MediaType(int(file.mediaType)), false, 24);
    addRow(tile, file.name, TextRole::body, Format::bytes(file.size), true);
  }
  // The test also guards the subtraction: size() is unsigned, and with three files size() - 4
  // would wrap to a huge number.
  if (files.size() > 4) {
    addRow(nullptr, QStringLiteral("还有 %1 个文件…").arg(files.size() - 4), TextRole::muted, {}, true);
  }
  return view;
}

// A given advice wins over the general one. The error is tested before it is dereferenced for
// advice and for its code, so a null error leaves the advice empty and the sign-in flag false.
QWidget *makeFailureCard(const AppErrorPtr &error, std::function<void()> onRetry, std::optional<QString> advice) {
  ViewError shown;
  shown.message = userMessageFor(error);
  // Without a time-out advice the card gives the general advice for the failure's kind.
  shown.advice = advice ? std::move(advice) : (error ? errorAdviceText(*error) : std::nullopt);
  shown.signIn =
      error && (error->code() == AppErrorCode::authenticationRequired || error->code() == AppErrorCode::unauthorized);
  auto *card = new InlineErrorCard(shown, std::move(onRetry), QStringLiteral("重试"));
  card->setObjectName(QStringLiteral("failure_card"));
  return card;
}

}  // namespace ovra

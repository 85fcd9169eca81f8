/*
 * Builds the content of three sheets about a transfer task as a column of widgets, and opens such
 * content over a window. The builders take their facts from the entry and from rule functions such
 * as taskActionRows and deleteChoices, then turn each returned row into a tappable widget through
 * choiceRow. A tap only runs the callback the builder was given; closing the sheet is left to that
 * callback. TransferSheetHost::show therefore hands the content builder a close function first and
 * creates the overlay afterwards, with a shared holder linking the two.
 */
#include "app/downloads/ui/transfer_sheets.h"

#include "app/core/format.h"
#include "app/downloads/domain/tasks/task_presentation.h"
#include "app/shell/notice/app_sheet.h"
#include "app/shell/ui/action_row.h"
#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/placeholders.h"
#include "app/shell/ui/tones.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace ovra {

namespace transfer_sheets_detail {

// The sheet's surface: rounded top corners in the theme's surface colour.
class SheetPanel : public QWidget {
 public:
  explicit SheetPanel(QWidget *parent = nullptr) : QWidget(parent) {
    setObjectName(QStringLiteral("transfer_sheet"));
    // The area outside the rounded path must stay unpainted, or the corners would show as filled
    // squares.
    setAutoFillBackground(false);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal r = ThemeMetrics::sheetTopRadius;
    QPainterPath path;
    // The rectangle reaches r below the widget, so the two lower rounded corners fall outside it
    // and are clipped. With a radius of 20 and a height of 300 the path ends at 320, and the
    // visible bottom edge is straight.
    path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r);
    p.fillPath(path, themeOf(this).colors.surface);
  }
};

// Builds one row of a sheet from an icon, a title and an optional second line. A disabled row gets
// no tap handler and is also disabled as a widget, so it serves as plain information.
QWidget *choiceRow(const char *icon, const QString &title, const QString &subtitle, bool danger, bool enabled,
                   std::function<void()> onTap, QWidget *parent) {
  const ThemeColorPick color = [danger, enabled](const AppTheme &t) {
    // Tested before danger, so the title of a disabled row is faded even when the row is marked as
    // dangerous.
    if (!enabled) return withOpacity(t.colors.onSurface, 0.45);
    return danger ? t.colors.error : t.colors.onSurface;
  };
  ActionRow::Options o;
  o.leading = danger ? new AppIcon(AppIconRef::line(icon), 20, [](const AppTheme &t) { return t.colors.error; })
                     : new AppIcon(AppIconRef::line(icon), 20);
  o.title = makeWrappedLabel(title, appTheme().text.bodyMedium.withWeight(600), color, {}, nullptr);
  if (!subtitle.isEmpty()) {
    o.subtitle = makeWrappedLabel(
        subtitle, appTheme().text.bodySmall, [](const AppTheme &t) { return t.colors.onSurfaceVariant; }, {}, nullptr);
  }
  // A row with a second line needs more room: 64 instead of 52.
  o.minimumHeight = subtitle.isEmpty() ? 52 : 64;
  if (enabled) o.onTap = std::move(onTap);
  auto *row = new ActionRow(o, parent);
  row->setEnabled(enabled);
  return row;
}

QFrame *divider(QWidget *parent) {
  auto *line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setObjectName(QStringLiteral("transfer_sheet_divider"));
  line->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(appTheme().kit.neutralDivider)));
  return line;
}

// Installs the column as the panel's layout. Call it once per panel, since Qt does not replace a
// layout that is already set.
QVBoxLayout *sheetColumn(QWidget *panel) {
  auto *column = new QVBoxLayout(panel);
  column->setContentsMargins(12, 18, 12, 16);
  column->setSpacing(2);
  return column;
}

// The file's name and size at the top of a question about it.
void addFileHeading(QVBoxLayout *column, const TaskListEntry &entry, QWidget *panel) {
  const AppTheme &light = appTheme();
  QLabel *name = makeWrappedLabel(
      entry.fileName, light.text.titleMedium.withWeight(700), [](const AppTheme &t) { return t.colors.onSurface; }, {},
      panel);
  name->setContentsMargins(16, 0, 16, 2);
  column->addWidget(name);
  QLabel *size = makeWrappedLabel(
      Format::bytes(entry.fileSize), light.text.bodySmall, [](const AppTheme &t) { return t.colors.onSurfaceVariant; },
      {}, panel);
  size->setContentsMargins(16, 0, 16, 2);
  column->addWidget(size);
}

}  // namespace transfer_sheets_detail

// Returns a panel without a parent, so the caller has to hand it to an owner. The entry and swarm
// are read only while building; later taps rely on the copies held by the row callbacks.
QWidget *buildTaskActionSheet(const TaskListEntry &entry, const std::optional<SwarmStatus> &swarm,
                              std::function<void(TaskAction)> onChosen) {
  auto *panel = new transfer_sheets_detail::SheetPanel;
  panel->setObjectName(QStringLiteral("task_action_sheet"));
  QVBoxLayout *column = transfer_sheets_detail::sheetColumn(panel);
  const TextStyle titleStyle = appTheme().text.titleMedium.withWeight(700);
  const TextStyle small = appTheme().text.bodySmall;
  QLabel *name = makeWrappedLabel(
      entry.fileName, titleStyle, [](const AppTheme &t) { return t.colors.onSurface; }, {}, panel);
  name->setContentsMargins(16, 0, 16, 4);
  column->addWidget(name);
  // Three conditions must hold before the source summary appears: the task is downloading, it has
  // been submitted, and swarm figures were passed in. The last one also guards the dereference
  // below.
  if (entry.task.status == TaskStatus::downloading && entry.task.isSubmitted() && swarm) {
    QLabel *sources = makeWrappedLabel(
        sourceSummaryText(*swarm), small, [](const AppTheme &t) { return t.colors.onSurfaceVariant; }, {}, panel);
    sources->setObjectName(QStringLiteral("task_source_summary"));
    sources->setContentsMargins(16, 0, 16, 4);
    column->addWidget(sources);
  }
  if (entry.task.status == TaskStatus::failed) {
    QLabel *failure = makeWrappedLabel(
        taskFailureText(entry.task), small, [](const AppTheme &t) { return StatusTone::color(t, StatusTone::failed); },
        {}, panel);
    failure->setObjectName(QStringLiteral("task_failure_text"));
    failure->setContentsMargins(16, 0, 16, 4);
    column->addWidget(failure);
  }
  for (const TaskActionRow &row : taskActionRows(entry)) {
    if (row.dividerBefore) column->addWidget(transfer_sheets_detail::divider(panel));
    // Copied out of the row because the callback outlives both this loop and the list it runs
    // over.
    const std::optional<TaskAction> action = row.action;
    // A row without an action is a note: it is built disabled, with its label and note still
    // readable.
    QWidget *widget = transfer_sheets_detail::choiceRow(
        row.icon, row.label, row.note, row.danger, action.has_value(),
        [onChosen, action] {
          if (action) onChosen(*action);
        },
        panel);
    // The name carries the enum's number, so pause gives "task_action_1" and a note row gives
    // "task_action_-1". Reordering TaskAction changes these names, and several note rows would
    // share one.
    widget->setObjectName(QStringLiteral("task_action_") + QString::number(action ? int(*action) : -1));
    column->addWidget(widget);
  }
  return panel;
}

// Asks what to delete. The heading and explanation come first, then one row per choice offered by
// deleteChoices, which also receives the figures on other downloads. A chosen row reports its
// DeleteChoice, while cancelling reports an empty optional, so the receiver must check for a value
// before deleting.
QWidget *buildDeleteTaskDialog(const TaskListEntry &entry, const OtherDownloads &others,
                               std::function<void(std::optional<DeleteChoice>)> onChosen) {
  auto *panel = new transfer_sheets_detail::SheetPanel;
  panel->setObjectName(QStringLiteral("delete_task_dialog"));
  QVBoxLayout *column = transfer_sheets_detail::sheetColumn(panel);
  const AppTheme &light = appTheme();
  transfer_sheets_detail::addFileHeading(column, entry, panel);
  QLabel *why = makeWrappedLabel(
      deleteExplanation(entry), light.text.bodyMedium, [](const AppTheme &t) { return t.colors.onSurfaceVariant; }, {},
      panel);
  why->setObjectName(QStringLiteral("delete_explanation"));
  why->setContentsMargins(16, 4, 16, 8);
  column->addWidget(why);
  for (const DeleteChoiceRow &row : deleteChoices(entry, others)) {
    const DeleteChoice choice = row.choice;
    QWidget *widget = transfer_sheets_detail::choiceRow(
        row.icon, row.title, row.subtitle, row.danger, true, [onChosen, choice] { onChosen(choice); }, panel);
    // Numbered like the enum: keepFiles is 0, deleteFile 1 and deleteTorrentData 2.
    widget->setObjectName(QStringLiteral("delete_choice_") + QString::number(int(choice)));
    column->addWidget(widget);
  }
  column->addWidget(transfer_sheets_detail::divider(panel));
  QPushButton *cancel = makeThemedButton(QStringLiteral("取消"), ButtonVariant::text, panel);
  cancel->setObjectName(QStringLiteral("delete_cancel"));
  // With the panel as context object, the connection ends when the panel is destroyed.
  QObject::connect(cancel, &QPushButton::clicked, panel, [onChosen] { onChosen(std::nullopt); });
  column->addWidget(cancel);
  return panel;
}

// Asks for consent with a single dangerous row. Both outcomes use the same callback, true from the
// row and false from the cancel button; nothing is deleted or restarted here.
QWidget *buildRedownloadDialog(const TaskListEntry &entry, std::function<void(bool confirmed)> onChosen) {
  auto *panel = new transfer_sheets_detail::SheetPanel;
  panel->setObjectName(QStringLiteral("redownload_dialog"));
  QVBoxLayout *column = transfer_sheets_detail::sheetColumn(panel);
  const AppTheme &light = appTheme();
  transfer_sheets_detail::addFileHeading(column, entry, panel);
  QLabel *why = makeWrappedLabel(
      QStringLiteral("重新下载会先删除本机已下载的这个文件，再从头下载。"), light.text.bodyMedium,
      [](const AppTheme &t) { return t.colors.onSurfaceVariant; }, {}, panel);
  why->setObjectName(QStringLiteral("redownload_explanation"));
  why->setContentsMargins(16, 4, 16, 8);
  column->addWidget(why);
  QWidget *confirm = transfer_sheets_detail::choiceRow(
      "refresh-cw", QStringLiteral("删除并重新下载"), QString(), true, true, [onChosen] { onChosen(true); }, panel);
  confirm->setObjectName(QStringLiteral("redownload_confirm"));
  column->addWidget(confirm);
  column->addWidget(transfer_sheets_detail::divider(panel));
  QPushButton *cancel = makeThemedButton(QStringLiteral("取消"), ButtonVariant::text, panel);
  cancel->setObjectName(QStringLiteral("redownload_cancel"));
  QObject::connect(cancel, &QPushButton::clicked, panel, [onChosen] { onChosen(false); });
  column->addWidget(cancel);
  return panel;
}

// Without a context nothing happens and build is not called, so callers cannot count on build
// having run.
void TransferSheetHost::show(QWidget *context, std::function<QWidget *(std::function<void()> close)> build) {
  if (!context || !context->window()) return;
  // The close function must exist before the overlay does, because the content's callbacks capture
  // it. The shared holder is filled in afterwards, and every copy of close sees the same pointer.
  // Since QPointer does not own its target, callbacks stored inside the content do not keep the
  // overlay alive.
  auto holder = std::make_shared<QPointer<AppSheetOverlay>>();
  const std::function<void()> close = [holder] {
    // The pointer is null while build is still running and again once the overlay has been
    // destroyed; calling close then does nothing.
    if (*holder) (*holder)->close();
  };
  QWidget *content = build(close);
  *holder = new AppSheetOverlay(context->window(), content);
}

}  // namespace ovra

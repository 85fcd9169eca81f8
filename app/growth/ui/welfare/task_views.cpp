/*
 * Builds the welfare centre's task widgets: section headers, rows, whole sections, the two chest
 * blocks and the invite row. Texts, tones and figures come from task_presentation; this code
 * decides which widget stands for which state. TaskViewActions travels down to each button with
 * the callbacks, the rules and the set of task codes being claimed, and a task in that set gets a
 * button without action. Object names are built from task codes, so widgets can be found by task.
 * The daily chest card and the newbie section can be null.
 */
#include "app/growth/ui/welfare/task_views.h"

#include "app/growth/ui/crystals/brand_hero_card.h"
#include "app/growth/ui/welfare/task_presentation.h"
#include "app/shell/ui/kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QVBoxLayout>

namespace ovra {

namespace {

// A colour fixed when the widget is built, unlike the two functions below, which are handed to the
// labels as pickers.
QColor taskAmber() { return appTheme().reward.gold; }

QColor onSurface(const AppTheme &t) { return t.colors.onSurface; }
QColor onSurfaceVariant(const AppTheme &t) { return t.colors.onSurfaceVariant; }

QWidget *statusLineView(const TaskStatusLine &line, const AppTheme &theme) {
  const TextStyle small = theme.text.bodySmall;
  auto *box = new QWidget;
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Captures by reference, which holds because it is only called before statusLineView returns.
  const auto addLine = [&](const QString &text, const QString &amber, bool wholeAmber) {
    auto *rowWidget = new QWidget;
    auto *row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // An amber whole line is used for a reward waiting to be claimed; otherwise the text is muted
    // and only the tail is amber.
    if (wholeAmber)
      row->addWidget(makePlainLabel(text, small, taskAmber()));
    else
      row->addWidget(makeThemedLabel(text, small, onSurfaceVariant));
    if (!amber.isEmpty()) row->addWidget(makePlainLabel(amber, small.withWeight(700), taskAmber()));
    // The stretch takes the spare width, so text and amber tail stay together at the left.
    row->addStretch(1);
    column->addWidget(rowWidget);
  };
  addLine(line.text, line.amber, line.wholeLineAmber);
  if (!line.secondText.isEmpty()) addLine(line.secondText, line.secondAmber, false);
  box->setObjectName(QStringLiteral("task_status_line"));
  return box;
}

QWidget *claimedMark() {
  auto *chip = new ToneChip(QStringLiteral("已领"), V3ChipTone::gray);
  chip->setObjectName(QStringLiteral("claimed_mark"));
  return chip;
}

// key becomes the object name, and an empty action is passed on as it is.
QWidget *compactButton(const QString &label, std::function<void()> action, const QString &key) {
  PillButton::Options options;
  options.compact = true;
  auto *button = new PillButton(label, std::move(action), options);
  button->setObjectName(key);
  return button;
}

// Picks by state in a fixed order: claimed mark, then a way to go on for a task that isn't
// claimable, then a plain chip for a claimable task with no reward to name, and last the claim
// button. claimed must come first, since the later tests don't look at it.
QWidget *taskActionButton(const GrowthTask &task, const TaskViewActions &actions) {
  // The set is held by pointer and may be null, which counts as nothing being claimed.
  const bool claiming = actions.claiming && actions.claiming->count(task.code);
  if (task.claimed) return claimedMark();
  if (!task.claimable) {
    // A task with nowhere to go gets a chip, as its button would have an empty label and nothing
    // to do.
    if (taskGoAction(task) == TaskGoAction::none) return new ToneChip(QStringLiteral("进行中"), V3ChipTone::gray);
    std::function<void()> go;
    // The lambda copies both the callback and the task, so a press still works after the list and
    // actions given to the builder are gone.
    if (!claiming && actions.go) go = [go = actions.go, task] { go(task); };
    return compactButton(taskGoLabel(task), go, QStringLiteral("task-go-") + task.code);
  }
  // Keeps a button reading "领取" from appearing when no crystals, growth, capacity or VIP days
  // stand behind it.
  if (hasNothingToClaim(task)) return new ToneChip(QStringLiteral("已完成"), V3ChipTone::gray);
  std::function<void()> claim;
  if (!claiming && actions.claim) claim = [claim = actions.claim, task] { claim(task); };
  return compactButton(taskClaimLabel(task), claim, QStringLiteral("task-claim-") + task.code);
}

QWidget *divider(int left, int right) {
  auto *box = new QWidget;
  auto *row = new QHBoxLayout(box);
  row->setContentsMargins(left, 0, right, 0);
  row->addWidget(new Divider);
  return box;
}

QWidget *sectionCard(QWidget *content) {
  AppCard::Options options;
  options.radius = 22;
  // No padding at the sides: rows and dividers bring their own insets, which lets each choose how
  // far it is indented.
  options.padding = QMargins(0, 8, 0, 8);
  return new AppCard(content, options);
}

QWidget *chestOpenButton(const QString &label, std::function<void()> action, const QString &key) {
  PillButton::Options options;
  options.compact = true;
  options.style = V3PillStyle::brand;
  auto *button = new PillButton(label, std::move(action), options);
  button->setObjectName(key);
  // The name is set on the button, not on the PulseScale that is returned, so a search has to look
  // inside the wrapper.
  return new PulseScale(button);
}

// Returns an empty function while this chest is being claimed or when there is no claim callback;
// otherwise one that owns copies of both.
std::function<void()> chestClaim(const GrowthTask &chest, const TaskViewActions &actions) {
  const bool claiming = actions.claiming && actions.claiming->count(chest.code);
  if (claiming || !actions.claim) return {};
  return [claim = actions.claim, chest] { claim(chest); };
}

}  // namespace

QWidget *buildTaskSectionHeader(const QString &title, const QString &note) {
  const AppTheme &theme = appTheme();
  auto *box = new QWidget;
  auto *row = new QHBoxLayout(box);
  row->setContentsMargins(2, 0, 2, 8);
  // The title takes the spare width and pushes the note to the right edge.
  row->addWidget(makeThemedLabel(title, theme.text.titleMedium.withWeight(700), onSurface), 1);
  QLabel *noteLabel = makeWrappedLabel(note, theme.text.bodySmall, onSurfaceVariant);
  noteLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(noteLabel);
  return box;
}

QWidget *buildTaskRow(const GrowthTask &task, const TaskViewActions &actions) {
  const AppTheme &theme = appTheme();
  auto *rowBox = new QWidget;
  rowBox->setObjectName(QStringLiteral("task-row-") + task.code);
  auto *column = new QVBoxLayout(rowBox);
  column->setContentsMargins(16, 10, 16, 10);
  column->setSpacing(7);
  auto *row = new QHBoxLayout;
  row->setSpacing(12);
  // One tone colours both the tile and its icon, so the two turn green together once the task is
  // done.
  const V3Tone::Value tone = taskToneFor(task);
  auto *tile = new ToneIconTile(tone, new AppIcon(taskIconFor(task), 20, V3Tone::foreground(tone)), 42);
  tile->setObjectName(QStringLiteral("task-icon-") + task.code);
  row->addWidget(tile, 0, Qt::AlignTop);
  auto *copy = new QWidget;
  copy->setObjectName(QStringLiteral("task-copy-") + task.code);
  auto *copyColumn = new QVBoxLayout(copy);
  copyColumn->setContentsMargins(0, 0, 0, 0);
  copyColumn->setSpacing(2);
  QLabel *title = makeWrappedLabel(task.title, theme.text.bodyMedium.withWeight(700), onSurface);
  title->setObjectName(QStringLiteral("task-title-") + task.code);
  copyColumn->addWidget(title);
  copyColumn->addWidget(statusLineView(taskStatusLine(task, actions.rules), theme));
  row->addWidget(copy, 1);
  // 8 - 12 = -4 takes back part of the row's spacing of 12, leaving 8 between text and button.
  row->addSpacing(8 - 12);
  row->addWidget(taskActionButton(task, actions), 0, Qt::AlignVCenter);
  column->addLayout(row);
  // A finished task needs no bar, even while its reward is unclaimed.
  if (!task.claimed && task.status != GrowthTaskStatus::completed) {
    auto *bar = new GradientProgressBar(taskProgressFraction(task), 4);
    auto *barRow = new QHBoxLayout;
    // 54 is counted from the row's outer edge. The column's margin already gives 16, so 38 is
    // added here.
    barRow->setContentsMargins(54 - 16, 0, 0, 0);
    barRow->addWidget(bar);
    column->addLayout(barRow);
  }
  return rowBox;
}

// Takes ownership of leading in every case: it either joins the list or is deleted, so the caller
// must not use it after the call unless tasks were shown.
QWidget *buildTaskSection(const QString &title, const QString &note, const std::vector<GrowthTaskGroup> &groups,
                          QWidget *leading, const AsyncValue<std::vector<GrowthTask>> &tasks,
                          const TaskViewActions &actions, std::function<void()> retry) {
  auto *section = new QWidget;
  auto *column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildTaskSectionHeader(title, note));
  auto *content = new QWidget;
  auto *list = new QVBoxLayout(content);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(0);
  // The previous list stands in during a reload or after a failed one, so the error and loading
  // views appear only when no list is there at all.
  const std::vector<GrowthTask> *shown = tasks.valueOrNull() ? tasks.valueOrNull() : tasks.previousOrNull();
  if (shown) {
    list->addWidget(leading);
    for (const GrowthTask &task : *shown) {
      if (!taskSectionIncludes(task, groups)) continue;
      // Each divider comes before its row, which parts the first row from leading and leaves no
      // line at the foot of the card.
      list->addWidget(divider(72, 16));
      list->addWidget(buildTaskRow(task, actions));
    }
  } else {
    // It has no place in this branch and was not given to a layout, so nothing else here would
    // free it.
    delete leading;
    if (tasks.hasError())
      list->addWidget(new RetryErrorView(viewErrorFrom(tasks.error()), std::move(retry), QStringLiteral("重试"), true));
    else
      list->addWidget(new LoadingView(QStringLiteral("正在读取任务…"), true));
  }
  column->addWidget(sectionCard(content));
  return section;
}

QWidget *buildDailyChestCard(const std::vector<GrowthTask> &tasks, const TaskViewActions &actions) {
  const std::optional<DailyChestFigures> f = dailyChestFigures(tasks);
  // Null when the list has no daily chest; the caller has to test for it before adding the card.
  if (!f) return nullptr;
  const AppTheme &theme = appTheme();
  // Read once, so the texts keep this colour, while the gradient below asks the theme each time it
  // is called.
  const QColor brown = theme.reward.goldInk;
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto *top = new QHBoxLayout;
  top->setSpacing(12);
  auto *gift = new ToneIconTile(V3Tone::orange,
                                new AppIcon(AppIconRef::line("gift"), 24, V3Tone::foreground(V3Tone::orange)), 48);
  top->addWidget(gift, 0, Qt::AlignTop);
  auto *copy = new QVBoxLayout;
  copy->setSpacing(2);
  auto *titleRow = new QHBoxLayout;
  titleRow->setSpacing(6);
  titleRow->addWidget(makePlainLabel(QStringLiteral("今日全勤奖"), theme.text.titleMedium.withWeight(700), brown));
  auto *badge = new ToneChip(QStringLiteral("不占每日上限"), V3ChipTone::brand);
  titleRow->addWidget(badge);
  titleRow->addStretch(1);
  copy->addLayout(titleRow);
  QLabel *subtitle = makePlainLabel(f->subtitle, theme.text.bodySmall, brown);
  subtitle->setWordWrap(true);
  copy->addWidget(subtitle);
  top->addLayout(copy, 1);
  QWidget *action = nullptr;
  // Claimed is tested before claimable. Until the chest can be opened the chip says how many tasks
  // are missing; the pulsing button is kept for a chest that is ready.
  if (f->chest.claimed)
    action = claimedMark();
  else if (!f->chest.claimable)
    action = new ToneChip(f->pendingLabel, V3ChipTone::gray);
  else
    action =
        chestOpenButton(f->openLabel, chestClaim(f->chest, actions), QStringLiteral("chest-claim-") + f->chest.code);
  top->addWidget(action, 0, Qt::AlignVCenter);
  column->addLayout(top);
  auto *progressRow = new QHBoxLayout;
  // progress is already held within 0 and the target, so 3 of 5 gives 0.6 and the result can't
  // pass 1. A target of 0 gives an empty bar.
  progressRow->addWidget(new GradientProgressBar(f->target > 0 ? double(f->progress) / f->target : 0.0, 6), 1);
  progressRow->addWidget(
      makePlainLabel(QStringLiteral("%1/%2").arg(f->progress).arg(f->target), theme.text.bodySmall, brown));
  column->addLayout(progressRow);
  QLabel *summary = makePlainLabel(f->summary, theme.text.bodySmall, brown);
  summary->setWordWrap(true);
  summary->setObjectName(QStringLiteral("daily_chest_summary"));
  column->addWidget(summary);
  auto *card = new GradientPanel(content, QMargins(16, 14, 16, 14), 22);
  card->setFill([](const QRectF &rect, const QWidget *) {
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    g.setColorAt(0, appTheme().reward.goldBannerStart);
    g.setColorAt(1, appTheme().reward.goldBannerEnd);
    return g;
  });
  card->setObjectName(QStringLiteral("daily_chest_card"));
  return card;
}

QWidget *buildNewbieSection(const std::vector<GrowthTask> &tasks, int windowDays, const TaskViewActions &actions) {
  const NewbieFigures f = newbieFigures(tasks, windowDays);
  // Null once every task and the chest are claimed, or when there is no ordinary newbie task.
  if (!f.visible) return nullptr;
  const AppTheme &theme = appTheme();
  auto *section = new QWidget;
  section->setObjectName(QStringLiteral("newbie-section"));
  auto *column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(
      buildTaskSectionHeader(QStringLiteral("新手上路"), QStringLiteral("已完成 %1/%2").arg(f.done).arg(f.total)));
  auto *content = new QWidget;
  auto *list = new QVBoxLayout(content);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(0);
  auto *block = new QWidget;
  auto *blockColumn = new QVBoxLayout(block);
  blockColumn->setContentsMargins(16, 8, 16, 10);
  blockColumn->setSpacing(8);
  auto *lineRow = new QHBoxLayout;
  QLabel *line = makeWrappedLabel(f.line, theme.text.bodyMedium, onSurface);
  line->setObjectName(QStringLiteral("newbie_line"));
  lineRow->addWidget(line, 1);
  // The chest is optional; without one the line has the row to itself and no gap is added.
  if (f.chest) {
    QWidget *action = nullptr;
    if (f.chest->claimed)
      action = claimedMark();
    else if (!f.chest->claimable)
      action = makeThemedLabel(f.chestPending, theme.text.bodySmall, onSurfaceVariant);
    else
      action = chestOpenButton(QStringLiteral("开宝箱"), chestClaim(*f.chest, actions),
                               QStringLiteral("chest-claim-") + f.chest->code);
    lineRow->addSpacing(8);
    lineRow->addWidget(action);
  }
  blockColumn->addLayout(lineRow);
  // Shows finished tasks out of all of them, claimed ones included, so it keeps growing while the
  // rows below get fewer.
  blockColumn->addWidget(new GradientProgressBar(f.total > 0 ? double(f.done) / f.total : 0.0, 4));
  list->addWidget(block);
  bool first = true;
  for (const GrowthTask &task : f.rows) {
    // The first divider runs the full width to part the chest block from the tasks; the later ones
    // are indented towards the task text.
    list->addWidget(first ? divider(16, 16) : divider(72, 16));
    first = false;
    list->addWidget(buildTaskRow(task, actions));
  }
  column->addWidget(sectionCard(content));
  return section;
}

// Stands in for the invite tasks that taskSectionIncludes leaves out. rules may be null, in which
// case the reward line falls back to a text without a number.
QWidget *buildInviteFriendRow(const SpeedStoneRules *rules, std::function<void()> openInvites) {
  const AppTheme &theme = appTheme();
  auto *box = new QWidget;
  box->setObjectName(QStringLiteral("welfare-invite-row"));
  auto *row = new QHBoxLayout(box);
  row->setContentsMargins(16, 10, 16, 10);
  row->setSpacing(12);
  row->addWidget(new ToneIconTile(
      V3Tone::blue, new AppIcon(AppIconRef::line("user-plus"), 20, V3Tone::foreground(V3Tone::blue)), 42));
  auto *copy = new QVBoxLayout;
  copy->setSpacing(2);
  copy->addWidget(makeThemedLabel(QStringLiteral("邀请好友"), theme.text.bodyMedium.withWeight(700), onSurface));
  copy->addWidget(makeWrappedLabel(inviteRewardLine(rules), theme.text.bodySmall, onSurfaceVariant));
  row->addLayout(copy, 1);
  row->addWidget(compactButton(QStringLiteral("去邀请"), std::move(openInvites), QStringLiteral("welfare_invite")));
  return box;
}

// A themed label with word wrap switched on by hand, so the note breaks on a narrow window instead
// of widening it.
QWidget *buildTaskFooterNote() {
  QLabel *note = makeThemedLabel(QStringLiteral("每天 0 点重置 · 完成的任务记得点「领取」"), appTheme().text.bodySmall,
                                 onSurfaceVariant);
  note->setAlignment(Qt::AlignCenter);
  note->setWordWrap(true);
  return note;
}

}  // namespace ovra

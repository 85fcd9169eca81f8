/*
 * Builds each card of the invites page as a finished widget tree from the values passed in. A
 * builder checks the value pointer first: when it is null, the card holds a loading or retry view,
 * otherwise a body of labels, rows and buttons. Both ways end in titledCard with the same title
 * and object name, so a card can be found whatever its state. The pointers are read while the card
 * is built, so newer values are shown by building the card again. Clicks leave through the
 * callbacks the caller supplies.
 */
#include "app/growth/ui/invites/invite_cards.h"

#include "app/growth/ui/invites/invite_texts.h"
#include "app/shell/ui/kit.h"
#include "app/shell/ui/status_pill.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace ovra {

namespace {

// These are handed to the label makers as functions, so a label is told which colour role to take
// from a theme. A fixed QColor would tie it to the theme of the moment.
QColor inviteOnSurface(const AppTheme &t) { return t.colors.onSurface; }
QColor inviteMuted(const AppTheme &t) { return t.colors.onSurfaceVariant; }
QColor inviteAccent(const AppTheme &t) { return t.colors.primary; }

// Fonts come from the app-wide theme at the time of building, unlike the colours, which are looked
// up through the functions above.
const TextTheme &inviteText() { return appTheme().text; }

// A card with a title over its body.
QWidget *titledCard(const QString &title, QWidget *body, const QString &name) {
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(makeWrappedLabel(title, inviteText().titleMedium.withWeight(700), inviteOnSurface));
  // The layout makes the body a child of content, so callers pass a widget without a parent and
  // must not delete it afterwards.
  column->addWidget(body);
  auto *card = new AppCard(content);
  card->setObjectName(name);
  return card;
}

// Loading or failed, when the value is not there: the compact views with the card's own text.
QWidget *placeholderFor(std::exception_ptr error, const QString &loadingText, std::function<void()> retry) {
  // An error wins over loading. The retry callback is moved into the error view and simply dropped
  // when the value is still loading, as there is nothing to retry yet.
  if (error) return new RetryErrorView(viewErrorFrom(error), std::move(retry), QStringLiteral("重试"), true);
  return new LoadingView(loadingText, true);
}

QWidget *withTitle(const QString &title, QWidget *body, const QString &name) { return titledCard(title, body, name); }

// A status pill whose colour follows the theme of the view it sits in.
class InviteStatusPill : public StatusPill {
 public:
  // The base gets an invalid QColor because color() below is overridden. Only the tone is stored,
  // so no colour has to be refreshed when the theme changes.
  explicit InviteStatusPill(InviteStatus status)
      : StatusPill(inviteStatusLabel(status), QColor()), tone_(inviteStatusTone(status)) {
    setObjectName(QStringLiteral("invite_status_pill"));
  }
  QColor color() const override { return StatusTone::color(themeOf(this), tone_); }

 private:
  StatusTone::Value tone_;
};

// The number in a small circle, and a thin line down to the next step.
class RuleStepMarker : public QWidget {
 public:
  // 24 wide leaves one pixel on each side of the 22 pixel circle, which puts its centre at x = 12,
  // the middle of the widget.
  RuleStepMarker(int number, bool last) : number_(number), last_(last) { setFixedWidth(24); }

 protected:
  void paintEvent(QPaintEvent *) override {
    const AppTheme &theme = themeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The line starts at the circle's bottom edge and runs to the end of the widget. It is 1.5
    // wide, so at width 24 it covers x from 11.25 to 12.75, centred under the circle. The last
    // step has nothing below it to join.
    if (!last_) p.fillRect(QRectF(width() / 2.0 - 0.75, 22, 1.5, height() - 22), theme.colors.outlineVariant);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.colors.primaryContainer);
    p.drawEllipse(QRectF(1, 0, 22, 22));
    TextStyle style = theme.text.labelMedium.withWeight(700);
    drawElidedText(p, QRectF(1, 0, 22, 22), QString::number(number_), style, theme.colors.onPrimaryContainer);
  }

 private:
  int number_;
  bool last_;
};

QWidget *ruleStep(int number, const InviteRuleStepText &step, bool last) {
  auto *row = new QWidget;
  row->setObjectName(QStringLiteral("invite_rule_step_%1").arg(number));
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(new RuleStepMarker(number, last));
  auto *texts = new QVBoxLayout;
  // The gap to the next step is a margin inside this row, not spacing between rows. The row grows
  // by 14 and the marker beside it grows too, so its line crosses the gap without a break.
  texts->setContentsMargins(0, 1, 0, last ? 0 : 14);
  texts->setSpacing(4);
  texts->addWidget(makeWrappedLabel(step.title, inviteText().bodyMedium.withWeight(700), inviteOnSurface));
  QLabel *ruleText = makeWrappedLabel(step.text, inviteText().bodySmall, inviteMuted);
  ruleText->setObjectName(QStringLiteral("invite_rule_text_%1").arg(number));
  texts->addWidget(ruleText);
  layout->addLayout(texts, 1);
  return row;
}

QWidget *recordRow(const Invite &invite, const InviteRules &rules) {
  auto *row = new QWidget;
  row->setObjectName(QStringLiteral("invite_record_") + invite.id);
  auto *column = new QVBoxLayout(row);
  column->setContentsMargins(0, 10, 0, 10);
  column->setSpacing(6);
  auto *header = new QHBoxLayout;
  header->addWidget(new InviteStatusPill(invite.status));
  header->addStretch(1);
  header->addWidget(makeWrappedLabel(formatInviteTime(invite.createdAt), inviteText().bodySmall, inviteMuted));
  // The header's labels get their parent only here, when the nested layout joins the one that is
  // installed on the row.
  column->addLayout(header);
  QLabel *stage = makeWrappedLabel(inviteRecordStage(invite, rules), inviteText().bodyMedium, inviteOnSurface);
  stage->setObjectName(QStringLiteral("invite_record_stage"));
  column->addWidget(stage);
  // Zero means that nothing has been paid, so the line is left out instead of showing a payment of
  // 0.
  if (invite.rewardCrystal > 0) {
    QLabel *paid = makeWrappedLabel(QStringLiteral("已到账 %1 晶石").arg(invite.rewardCrystal),
                                    inviteText().bodyMedium.withWeight(700), inviteAccent);
    paid->setObjectName(QStringLiteral("invite_record_paid"));
    column->addWidget(paid);
  }
  // Both payment times are optional and tested separately before they are dereferenced, so a
  // record can show neither, one or both.
  if (invite.firstRewardedAt)
    column->addWidget(makeWrappedLabel(QStringLiteral("首笔到账 ") + formatInviteTime(*invite.firstRewardedAt),
                                       inviteText().bodySmall, inviteMuted));
  if (invite.retentionRewardedAt)
    column->addWidget(makeWrappedLabel(QStringLiteral("留存到账 ") + formatInviteTime(*invite.retentionRewardedAt),
                                       inviteText().bodySmall, inviteMuted));
  return row;
}

}  // namespace

QWidget *buildInviteCodeCard(InviteCardValue<InviteOverview> overview, const std::optional<InviteCodeInfo> &info,
                             std::function<void()> retry, std::function<void(QString code, QString link)> openQr,
                             std::function<void(QString link)> copyLink) {
  // Only this returning branch moves retry away. The rest of the function never uses it.
  if (!overview.value)
    return withTitle(QStringLiteral("我的邀请码"),
                     placeholderFor(overview.error, QStringLiteral("正在读取邀请码…"), std::move(retry)),
                     QStringLiteral("invite_code_card"));
  // Merges the overview with the separately read code info, which may be absent. The label,
  // buttons and hint below all use this one result, so they cannot disagree.
  const InviteCodeShown shown = inviteCodeShown(overview.value, info);
  auto *body = new QWidget;
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  TextStyle codeStyle = inviteText().titleMedium.withSize(28).withWeight(800);
  QLabel *code = makeWrappedLabel(shown.code.isEmpty() ? QStringLiteral("--") : shown.code, codeStyle, inviteOnSurface);
  code->setObjectName(QStringLiteral("invite_code_text"));
  // Letter spacing is set on a copy of the label's current font, which is then put back, so the
  // size and weight chosen above stay.
  QFont font = code->font();
  font.setLetterSpacing(QFont::AbsoluteSpacing, 3);
  code->setFont(font);
  code->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(code);
  if (shown.showButtons()) {
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    PillButton::Options qrStyle;
    qrStyle.style = V3PillStyle::solid;
    qrStyle.icon = AppIconRef::line("qr-code");
    qrStyle.compact = true;
    // Both click handlers capture shown by value, because they run long after this function has
    // returned and the overview pointer may no longer be valid. An empty callback makes the click
    // do nothing.
    auto *qr = new PillButton(
        QStringLiteral("二维码邀请"),
        [openQr, shown] {
          if (openQr) openQr(shown.code, shown.link);
        },
        qrStyle);
    qr->setObjectName(QStringLiteral("invite_qr_share"));
    // Copied from the first button so that both stay compact. Only the pill style and the icon
    // differ.
    PillButton::Options copyStyle = qrStyle;
    copyStyle.style = V3PillStyle::brand;
    copyStyle.icon = AppIconRef::line("link");
    auto *copy = new PillButton(
        QStringLiteral("复制邀请链接"),
        [copyLink, shown] {
          if (copyLink) copyLink(shown.link);
        },
        copyStyle);
    copy->setObjectName(QStringLiteral("invite_copy_link"));
    buttons->addWidget(qr);
    buttons->addWidget(copy);
    buttons->addStretch(1);
    column->addLayout(buttons);
  }
  QLabel *hint = makeWrappedLabel(shown.hint(), inviteText().bodySmall, inviteMuted);
  hint->setObjectName(QStringLiteral("invite_code_hint"));
  column->addWidget(hint);
  return titledCard(QStringLiteral("我的邀请码"), body, QStringLiteral("invite_code_card"));
}

QWidget *buildInviteStatsCard(InviteCardValue<InviteOverview> overview, std::function<void()> retry) {
  if (!overview.value)
    return withTitle(QStringLiteral("邀请统计"),
                     placeholderFor(overview.error, QStringLiteral("正在读取邀请统计…"), std::move(retry)),
                     QStringLiteral("invite_stats_card"));
  auto *body = new QWidget;
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  // Counts from 0 for the object names, so the first row is invite_stat_0.
  int index = 0;
  for (const auto &[label, value] : inviteStatRows(*overview.value)) {
    auto *row = new QHBoxLayout;
    row->addWidget(makeWrappedLabel(label, inviteText().bodyMedium, inviteMuted), 1);
    QLabel *shown = makeThemedLabel(value, inviteText().bodyMedium.withWeight(600), inviteOnSurface);
    shown->setObjectName(QStringLiteral("invite_stat_%1").arg(index));
    row->addWidget(shown, 0, Qt::AlignRight);
    column->addLayout(row);
    // The increment comes before the test, so the divider follows the fifth row, invite_stat_4,
    // and the sixth row, invite_stat_5, starts below it. With fewer than five rows there is no
    // divider.
    if (++index == 5) column->addWidget(new Divider);
  }
  return titledCard(QStringLiteral("邀请统计"), body, QStringLiteral("invite_stats_card"));
}

QWidget *buildInviteRulesCard(InviteCardValue<InviteOverview> overview, std::function<void()> retry) {
  if (!overview.value)
    return withTitle(QStringLiteral("邀请规则"),
                     placeholderFor(overview.error, QStringLiteral("正在读取邀请规则…"), std::move(retry)),
                     QStringLiteral("invite_rules_card"));
  auto *body = new QWidget;
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  // Must stay 0: any spacing here would cut the line that joins one step's circle to the next. The
  // steps bring their own gap.
  column->setSpacing(0);
  const std::vector<InviteRuleStepText> steps = inviteRuleSteps(*overview.value);
  // Steps are numbered from 1, and the last one is told so. With three steps, i = 2 gives number 3
  // and last = true, which drops its line and its bottom gap.
  for (std::size_t i = 0; i < steps.size(); ++i)
    column->addWidget(ruleStep(int(i) + 1, steps[i], i + 1 == steps.size()));
  return titledCard(QStringLiteral("邀请规则"), body, QStringLiteral("invite_rules_card"));
}

QWidget *buildInviteRecordsCard(InviteCardValue<std::vector<Invite>> records, const InviteRules &rules,
                                std::function<void()> retry) {
  QWidget *body = nullptr;
  // A null pointer and an empty list mean different things: null is still loading or failed, while
  // empty is a finished read with no invites. The null test must come first, since the next branch
  // dereferences the pointer.
  if (!records.value) {
    body = placeholderFor(records.error, QStringLiteral("正在读取邀请记录…"), std::move(retry));
  } else if (records.value->empty()) {
    body = makeWrappedLabel(QStringLiteral("还没有邀请记录。"), inviteText().bodyMedium, inviteMuted);
    body->setObjectName(QStringLiteral("invite_records_empty"));
  } else {
    body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The divider goes before each row except the first, so three records get two dividers and
    // none hangs at the end.
    bool first = true;
    for (const Invite &invite : *records.value) {
      if (!first) column->addWidget(new Divider);
      first = false;
      column->addWidget(recordRow(invite, rules));
    }
  }
  return titledCard(QStringLiteral("邀请记录"), body, QStringLiteral("invite_records_card"));
}

}  // namespace ovra

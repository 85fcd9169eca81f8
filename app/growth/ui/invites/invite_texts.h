#pragma once
// The texts of the invites page, computed from the records alone so they can be checked without views.

#include "app/growth/domain/core/growth_records.h"
#include "app/growth/domain/invites/invite_records.h"
#include "app/shell/ui/tones.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace ovra {

// Local time as "YYYY-MM-DD HH:mm".
QString formatInviteTime(const QDateTime &time);

// The statistics rows, label and value; a divider follows the fifth.
std::vector<std::pair<QString, QString>> inviteStatRows(const InviteOverview &overview);

struct InviteRuleStepText {
  QString title;
  QString text;
};
// The five rule steps.
std::vector<InviteRuleStepText> inviteRuleSteps(const InviteOverview &overview);

// The stage line of one record under the rules.
QString inviteRecordStage(const Invite &invite, const InviteRules &rules);
QString inviteStatusLabel(InviteStatus status);
StatusTone::Value inviteStatusTone(InviteStatus status);

// What the code card shows: the overview's code, else the fetched one, else empty ("--" on screen); the
// link of the fetched code, else empty.
struct InviteCodeShown {
  QString code;
  QString link;
  bool showButtons() const { return !code.isEmpty() && !link.isEmpty(); }
  // The hint under the code.
  QString hint() const;
};
InviteCodeShown inviteCodeShown(const InviteOverview *overview, const std::optional<InviteCodeInfo> &info);

}  // namespace ovra

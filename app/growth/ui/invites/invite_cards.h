#pragma once
// The four cards of the invites page, each built from the values it shows.

#include "app/growth/domain/core/growth_records.h"
#include "app/growth/domain/invites/invite_records.h"
#include "app/shell/ui/placeholders.h"

#include <QWidget>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace ovra {

// The state of one watched value as a card needs it: the value, else the failure, else loading.
template <class T>
struct InviteCardValue {
  const T *value = nullptr;
  std::exception_ptr error;
};

QWidget *buildInviteCodeCard(InviteCardValue<InviteOverview> overview, const std::optional<InviteCodeInfo> &info,
                             std::function<void()> retry, std::function<void(QString code, QString link)> openQr,
                             std::function<void(QString link)> copyLink);
QWidget *buildInviteStatsCard(InviteCardValue<InviteOverview> overview, std::function<void()> retry);
QWidget *buildInviteRulesCard(InviteCardValue<InviteOverview> overview, std::function<void()> retry);
QWidget *buildInviteRecordsCard(InviteCardValue<std::vector<Invite>> records, const InviteRules &rules,
                                std::function<void()> retry);

}  // namespace ovra

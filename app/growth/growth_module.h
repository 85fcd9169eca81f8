#pragma once

#include <QString>

class QWidget;

namespace ovra {

struct FeatureHooks;
class ServiceContainer;

// The growth feature at module start: its pages ("/welfare", "/benefits", "/growth", "/invites"), its
// user-scoped values, the mine tab's level, its consented start-up steps (refreshing the user's values, the
// app launch report and the parse report of imported resources), the ads (the reward ledger, the rewarded
// ads' initialisation, the banner slots) and the invites (the link service, its notices, the clipboard
// scan and the binding after sign-in).
void installGrowth(FeatureHooks &hooks);

// Steps of installGrowth that tests also install alone. The growth profile, tasks, lifecycle profile and
// recall tasks in the places the shell keeps for user-scoped values:
void installGrowthCoreHooks(FeatureHooks &hooks);
// The crystal values likewise; a change of account also drops the welfare overview:
void installCrystalHooks(FeatureHooks &hooks);
// The ads: their user-scoped values (which a wallet refresh also marks stale), the start-up ledger load,
// the rewarded-ad channel's initialisation after consent and the ledger the entitlements read:
void installAdHooks(FeatureHooks &hooks);

// The card under a recall message: the campaign's name and how far its reward has come.
QWidget *makeRecallStatusCard(ServiceContainer &container, const QString &campaignId, QWidget *parent = nullptr);

}  // namespace ovra

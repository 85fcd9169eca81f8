#pragma once

// The account's one entry for the app module, and the account views other features show.

class QWidget;

namespace ovra {

struct FeatureHooks;
class ServiceContainer;

// Puts the account into the shell's hook table: the session and the current user, the rights' start-up
// steps and values, the sign-out button and deactivation, then the account screens and their routes.
void installAccount(FeatureHooks &hooks);

// The rights' part of installAccount (tests install it alone): the membership hint at start-up, the
// server sync, the recovery of a missing statement and the rights values among the user-scoped state.
void installRightsHooks(FeatureHooks &hooks);

// The invitation to sign in that pages of other features show in place of their body while nobody is
// signed in (no app bar of its own).
QWidget *makeSignedOutView(QWidget *parent = nullptr);

// The cloud page's capacity card: the user's capacity as it follows the container's values; a tap opens
// the capacity page, its "扩容" pill the membership page.
QWidget *makeCapacityCard(ServiceContainer &container, QWidget *parent = nullptr);

}  // namespace ovra

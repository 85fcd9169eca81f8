#include "app/account/account_module.h"

#include "app/account/domain/rights/rights_hooks.h"
#include "app/account/ui/pages/account_hooks.h"
#include "app/account/ui/pages/account_screen_hooks.h"
#include "app/account/ui/views/capacity_card.h"
#include "app/account/ui/views/sign_out_button.h"
#include "app/account/ui/views/signed_out_view.h"

namespace ovra {

void installAccount(FeatureHooks &hooks)
{
  installAccountHooks(hooks);
  installRightsHooks(hooks);
  installSignOutHooks(hooks);
  installAccountScreenHooks(hooks);
}

QWidget *makeSignedOutView(QWidget *parent)
{
  return new SignedOutView(parent);
}

QWidget *makeCapacityCard(ServiceContainer &container, QWidget *parent)
{
  return new CapacityCard(container, parent);
}

}  // namespace ovra

#pragma once
// The invite services as the service container builds them, and the three user-scoped values the invites
// page watches.

#include "app/core/container/providers.h"
#include "app/growth/domain/core/growth_records.h"
#include "app/growth/domain/invites/app_link_source.h"
#include "app/growth/domain/invites/invite_link_service.h"
#include "app/growth/domain/invites/invite_service.h"

#include <memory>
#include <optional>
#include <vector>

namespace ovra {

extern const ValueProvider<std::shared_ptr<AppLinkSource>> appLinkSourceProvider;
// Reads the clipboard through QClipboard; the hooks decide when it may be read.
extern const ValueProvider<std::shared_ptr<InviteLinkService>> inviteLinkServiceProvider;
extern const ValueProvider<std::shared_ptr<InvitesApi>> invitesApiProvider;
extern const ValueProvider<std::shared_ptr<InviteRepository>> inviteRepositoryProvider;
extern const ValueProvider<std::shared_ptr<InviteService>> inviteServiceProvider;

// The statistics and rules; a failed computation is the value's error.
extern const FutureProvider<InviteOverview> inviteOverviewProvider;
// The stored invitations, synced from the service first when it answers.
extern const FutureProvider<std::vector<Invite>> inviteRecordsProvider;
// The user's code and share link; none when the service gives no code or fails (never an error).
extern const FutureProvider<std::optional<InviteCodeInfo>> inviteCodeProvider;

}  // namespace ovra

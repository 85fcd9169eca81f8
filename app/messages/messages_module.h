#pragma once

namespace ovra {

struct FeatureHooks;

// Puts messages, feedback and app update into the shell's hook table: the pages of "/announcements",
// "/messages", "/messages/:messageId" and "/feedback", the feedback unread count, the about section's
// update check and installed version, the start-up update prompt and the three message values in the
// user-scoped list.
void installMessages(FeatureHooks &hooks);

}  // namespace ovra

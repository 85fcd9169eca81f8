/*
 * Completes at once with no link, so callers skip their initial-link step.
 */
#include "app/growth/domain/invites/app_link_source.h"

namespace ovra {

QCoro::Task<std::optional<QUrl>> AppLinkSource::initialLink() { co_return std::nullopt; }

}  // namespace ovra

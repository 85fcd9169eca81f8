#pragma once

#include "app/core/container/service_container.h"
#include "support/fake_service/await_task.h"

namespace ovra::gallery {

// Waits until a provider's first value (or error) is in, so the sheet renders settled data. A failure is
// a state some sheets show on purpose, so it is swallowed here.
template <class P>
void settleProvider(ServiceContainer &container, const P &provider) {
  try {
    testing::awaitTask(container.future(provider));
  } catch (...) {
  }
}

}  // namespace ovra::gallery

#pragma once

#include <chrono>
#include <exception>
#include <optional>

namespace ovra {

// How long to wait before rebuilding a provider whose build failed, or none when the failure is final.
// Only network and server failures are worth another try: at most two retries, 300 ms then 600 ms
// later, so a provider is built at most three times; every other failure shows at once.
std::optional<std::chrono::milliseconds> providerRetryPolicy(int retryCount, std::exception_ptr error);

}  // namespace ovra

#pragma once

namespace ovra {

// The word that names this platform to the service (login, device registration, analytics, feedback)
// and the device name that goes with it: one constant for the whole app.
#if defined(Q_OS_WIN) || defined(_WIN32)
inline constexpr const char kPlatformWord[] = "windows";
inline constexpr const char kPlatformDeviceName[] = "Windows PC";
inline constexpr const char kPlatformOsFallback[] = "Windows";
#else
inline constexpr const char kPlatformWord[] = "linux";
inline constexpr const char kPlatformDeviceName[] = "Linux PC";
inline constexpr const char kPlatformOsFallback[] = "Linux";
#endif

}  // namespace ovra

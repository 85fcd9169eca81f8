/*
 * Mounts a size-limited tmpfs on a folder for the lifetime of an object; on systems other than
 * Linux it only reports an error.
 */
#include "support/engine/small_volume.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#if defined(__linux__)
#include <sys/mount.h>
#endif

namespace ovra::testing {

SmallVolume::SmallVolume(const std::filesystem::path &dir, const std::string &size) : dir_(dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
#if defined(__linux__)
  const std::string options = "size=" + size;
  // A size of "4m" gives the mount option "size=4m". After a failed mount mounted_ stays false, so
  // the destructor unmounts nothing.
  mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  if (!mounted_) error_ = std::strerror(errno);
#else
  error_ = "no tmpfs on this system";
#endif
}

SmallVolume::~SmallVolume() {
#if defined(__linux__)
  // Detached: the engine may still hold a file there until it stops.
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
#endif
}

}  // namespace ovra::testing

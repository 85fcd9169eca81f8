/*
 * Converts between UTF-8 text and file-system paths, and builds on that pair to join, locate and
 * create folders. Text from callers goes through toFsPath on its way in, and a resulting path
 * leaves through toUtf8. Refusals and failures are reported in the returned string, except in
 * defaultMetadataDirectory, which throws.
 */
#include "host/torrent/engine_paths.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace ovra::engine_paths {

std::filesystem::path toFsPath(const std::string &utf8) {
  // char8_t makes the path constructor read the bytes as UTF-8. Plain char would be read in the
  // platform's own narrow encoding, which on Windows is usually a code page.
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t *>(utf8.data()), utf8.size()));
}

std::string toUtf8(const std::filesystem::path &path) {
  const std::u8string s = path.u8string();
  return std::string(reinterpret_cast<const char *>(s.data()), s.size());
}

std::string fileExtension(const std::string &path) {
  std::string name = path;
  // Both separators count on every platform, so the point in "a.b\c" belongs to a folder and gives
  // no extension.
  const auto slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name == "." || name == "..") return {};
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot);
}

std::string containedJoin(const std::string &folder, const std::string &relative) {
  namespace fs = std::filesystem;
  if (folder.empty() || relative.empty()) return {};
  const fs::path rel = toFsPath(relative);
  // On Windows "C:x" and "\x" are not absolute, yet joining them would drop part or all of base.
  if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return {};
  const fs::path base = toFsPath(folder).lexically_normal();
  const fs::path joined = (base / rel).lexically_normal();
  // With folder "/d/t", the relative path "a/../../x" joins to "/d/x", which seen from base is
  // "../x" and is refused below. All of this works on the text alone, so nothing has to exist yet.
  const fs::path inside = joined.lexically_relative(base);
  if (inside.empty() || inside == ".") return {};
  const auto first = *inside.begin();
  if (first == "..") return {};
  return toUtf8(joined);
}

std::string defaultMetadataDirectory() {
  namespace fs = std::filesystem;
  fs::path root;
  if (const char *local = std::getenv("LOCALAPPDATA"); local && *local) {
    root = toFsPath(local);
  } else if (const char *cache = std::getenv("XDG_CACHE_HOME"); cache && *cache && fs::path(cache).is_absolute()) {
    // A relative XDG_CACHE_HOME is passed over and HOME is tried instead; an empty variable counts
    // as unset throughout.
    root = toFsPath(cache);
  } else if (const char *home = std::getenv("HOME"); home && *home) {
    root = toFsPath(home) / ".cache";
  } else {
    throw std::runtime_error("no per-user folder for torrent metadata");
  }
  return toUtf8(root / "ovra" / "torrent" / "metadata");
}

std::string createFolderTree(const std::string &folder) {
  std::error_code ec;
  std::filesystem::create_directories(toFsPath(folder), ec);
  if (ec) return ec.message();
  // Catches a plain file already standing at the path, which create_directories need not report as
  // an error.
  if (!std::filesystem::is_directory(toFsPath(folder), ec)) {
    return std::make_error_code(std::errc::not_a_directory).message();
  }
  return {};
}

}  // namespace ovra::engine_paths

#pragma once

#include <filesystem>
#include <string>

namespace ovra::engine_paths {

// UTF-8 text <-> file-system path, the same on every platform.
std::filesystem::path toFsPath(const std::string &utf8);
std::string toUtf8(const std::filesystem::path &path);

// The extension of a path's last component, from its last point and including it; empty when the name
// has no point or its only point is the first character, and for "." and "..".
std::string fileExtension(const std::string &path);

// folder joined with a path taken from torrent metadata, normalised; empty when the result would leave
// folder (absolute paths, "..", and the like), so untrusted metadata never names a file elsewhere.
std::string containedJoin(const std::string &folder, const std::string &relative);

// The per-user metadata folder: LOCALAPPDATA when set, else the user's cache folder ($XDG_CACHE_HOME,
// else ~/.cache), then ovra/torrent/metadata. Throws when no per-user folder can be determined.
std::string defaultMetadataDirectory();

// Creates every missing level of folder; the system's text on failure, empty on success.
std::string createFolderTree(const std::string &folder);

}  // namespace ovra::engine_paths

/*
 * Joins path names without checking that anything exists: /opt/demo gives the data path
 * /opt/demo/data, and appModulePath() then gives /opt/demo/data/libapp.so, or app.dll in that
 * folder on Windows.
 */
#include "embedding/engine_project.h"

#include <filesystem>

namespace ovra {

EngineProject::EngineProject(std::string dataPath) : dataPath_(std::move(dataPath)) {}

EngineProject EngineProject::fromExecutableDirectory(const std::string &executableDirectory) {
  return EngineProject((std::filesystem::path(executableDirectory) / "data").string());
}

std::string EngineProject::appModulePath() const {
#ifdef _WIN32
  const char *fileName = "app.dll";
#else
  const char *fileName = "libapp.so";
#endif
  return (std::filesystem::path(dataPath_) / fileName).string();
}

}  // namespace ovra

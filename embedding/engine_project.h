#pragma once

#include <string>
#include <vector>

#include "embedding/embedding_export.h"

namespace ovra {

// Where the embedded app lives (the "data" folder next to the executable: the app module and the assets
// it ships) and the arguments its entry point receives.
class OVRA_EMBEDDING_API EngineProject {
 public:
  explicit EngineProject(std::string dataPath);
  static EngineProject fromExecutableDirectory(const std::string &executableDirectory);

  const std::string &dataPath() const { return dataPath_; }
  std::string assetsPath() const { return dataPath_; }
  // data/libapp.so (data/app.dll on Windows).
  std::string appModulePath() const;

  void setEntrypointArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
  const std::vector<std::string> &entrypointArguments() const { return arguments_; }

 private:
  std::string dataPath_;
  std::vector<std::string> arguments_;
};

}  // namespace ovra

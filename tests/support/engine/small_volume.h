#pragma once

#include <filesystem>
#include <string>

namespace ovra::testing {

// A small tmpfs mounted on a folder for as long as it lives, so a download can fill it up. Mounting needs
// the right to (root); without it mounted() is false and error() says why.
class SmallVolume {
 public:
  SmallVolume(const std::filesystem::path &dir, const std::string &size);
  ~SmallVolume();
  SmallVolume(const SmallVolume &) = delete;
  SmallVolume &operator=(const SmallVolume &) = delete;

  bool mounted() const { return mounted_; }
  const std::string &error() const { return error_; }

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace ovra::testing

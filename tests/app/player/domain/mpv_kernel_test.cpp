/*
 * Starts the kernel with null audio and video outputs while the process runs under a Chinese
 * locale, then puts the earlier locale back.
 */
#include "app/player/domain/mpv/mpv_kernel.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace ovra {
namespace {

TEST(MpvKernelTest, StartsUnderTheChineseLocale) {
  // Copied, because a later setlocale call may overwrite the returned buffer.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "zh_CN.UTF-8"), nullptr)
      << "the zh_CN.UTF-8 locale is missing: scripts/setup.sh generates it";
  {
    // The block destroys the kernel before the locale is restored.
    MpvKernel kernel({{"ao", "null"}, {"vo", "null"}});
    EXPECT_TRUE(kernel.isValid());
    EXPECT_EQ(kernel.property("volume-max").toDouble(), 100);
    EXPECT_TRUE(kernel.property("keep-open").toBool());
  }
  std::setlocale(LC_ALL, before.c_str());
}

}  // namespace
}  // namespace ovra

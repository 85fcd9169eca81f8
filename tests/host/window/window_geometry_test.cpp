/*
 * Checks the window arithmetic and the argument conversion through plain function calls, with no
 * window or event loop. Geometry goes from design units to device pixels and back; command-line
 * bytes become UTF-8 strings.
 */
#include <gtest/gtest.h>

#include "host/window/command_line.h"
#include "host/window/window_geometry.h"

namespace ovra {
namespace {

struct GeometryCase {
  double dpi;
  QRect expected;
};

TEST(HostWindowGeometry, ScalesOriginAndSizeByDpiTruncatingEachProduct) {
  // The factor is dpi / 96. At 120 it is 1.25: 10 becomes 12.5 and is cut to 12, while 1360 and
  // 820 give exactly 1700 and 1025.
  const GeometryCase cases[] = {
      {96, QRect(10, 10, 1360, 820)},   {144, QRect(15, 15, 2040, 1230)},
      {120, QRect(12, 12, 1700, 1025)},  // 12.5 truncates to 12
      {168, QRect(17, 17, 2380, 1435)},  // 17.5 truncates to 17
      {192, QRect(20, 20, 2720, 1640)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.dpi);
    EXPECT_EQ(scaledWindowRect(QPoint(10, 10), QSize(1360, 820), c.dpi), c.expected);
  }
}

TEST(HostWindowGeometry, DeviceRectMapsBackToQtCoordinates) {
  EXPECT_EQ(toDeviceIndependent(QRect(15, 15, 2040, 1230), 1.5), QRect(10, 10, 1360, 820));
  EXPECT_EQ(toDeviceIndependent(QRect(10, 10, 1360, 820), 1.0), QRect(10, 10, 1360, 820));
}

// One bad sequence empties the whole argument: "ok" before the overlong bytes is not kept.
TEST(HostCommandLine, ArgumentsKeepTheirTextAndInvalidOnesBecomeEmpty) {
  struct Case {
    const char *argument;
    std::string expected;
  };
  const Case cases[] = {
      {"--flag=1", "--flag=1"},
      {"magnet:?xt=urn:btih:abc&dn=第一集", "magnet:?xt=urn:btih:abc&dn=第一集"},
      {"", ""},
      {"\xff\xfe", ""},    // not UTF-8
      {"ok\xc0\xaf", ""},  // overlong encoding
      {"\xe6\xad", ""},    // cut inside a character
      {nullptr, ""},
  };
  for (const auto &c : cases) EXPECT_EQ(utf8FromArgument(c.argument), c.expected);
}

TEST(HostCommandLine, ProgramPathIsSkippedAndOrderKept) {
  char program[] = "/opt/ovra/ovra";
  char first[] = "-platform";
  char second[] = "offscreen";
  char bad[] = "\xff";
  char *argv[] = {program, first, second, bad};
  // The invalid last argument stays as an empty entry, so later positions would not shift.
  EXPECT_EQ(getCommandLineArguments(4, argv), (std::vector<std::string>{"-platform", "offscreen", ""}));
  // The count decides, not the array, which still holds four entries.
  EXPECT_TRUE(getCommandLineArguments(1, argv).empty());
}

}  // namespace
}  // namespace ovra

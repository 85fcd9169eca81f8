#include "host/window/command_line.h"

#include <QUtf8StringView>

#ifdef _WIN32
// windows.h comes first: the other Windows headers build on it.
#include <windows.h>

#include <shellapi.h>
#endif

namespace ovra {

namespace command_line_detail {

#ifdef _WIN32
// Strict conversion: invalid UTF-16 gives an empty string rather than replacement characters.
std::string utf8FromUtf16(const wchar_t *text) {
  if (!text) return {};
  const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string out(static_cast<size_t>(length), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, out.data(), length, nullptr, nullptr) == 0)
    return {};
  out.resize(static_cast<size_t>(length) - 1);
  return out;
}
#endif

}  // namespace command_line_detail

std::string utf8FromArgument(const char *argument) {
  if (!argument) return {};
  QUtf8StringView view(argument);
  if (!view.isValidUtf8()) return {};
  return std::string(argument);
}

std::vector<std::string> getCommandLineArguments(int argc, char **argv) {
  std::vector<std::string> arguments;
#ifdef _WIN32
  // argv is in the ANSI code page on Windows; the wide command line is the faithful source.
  (void)argc;
  (void)argv;
  int count = 0;
  wchar_t **split = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!split) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(command_line_detail::utf8FromUtf16(split[i]));
  LocalFree(split);
#else
  for (int i = 1; i < argc; ++i) arguments.push_back(utf8FromArgument(argv[i]));
#endif
  return arguments;
}

}  // namespace ovra

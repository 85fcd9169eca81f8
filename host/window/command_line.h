#pragma once

#include <string>
#include <vector>

namespace ovra {

// The process's arguments without the program path, each as UTF-8. An argument that is not valid text
// becomes an empty string; neither stops the start. Read before QApplication, which removes its own
// options from argv: the app receives the arguments unchanged.
std::vector<std::string> getCommandLineArguments(int argc, char **argv);

// One argument's bytes as UTF-8, or an empty string when they are not valid UTF-8 (or null).
std::string utf8FromArgument(const char *argument);

}  // namespace ovra

#pragma once
// The name the program's settings, data and cache folders are filed under. It is set explicitly so a
// renamed or copied executable still finds the user's sign-in and data.

#include <QString>

namespace ovra {

// The application name the folders always used (the executable's name "ovra"); no organization level,
// so the folders stay where existing installations have them (for example ~/.local/share/ovra and
// ~/.config/ovra).
inline constexpr char kProcessApplicationName[] = "ovra";

// Call first in main, before anything asks for a standard path.
void applyProcessIdentity();

}  // namespace ovra

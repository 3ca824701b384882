// Plays a room from the running level scene by a program of step bytes: taps on its
// named nodes (by touch and through the interpreter), view switches, saves, restores
// from the saved copy and waits. Shared by the targets that feed a room its files.
#pragma once

#include <string_view>

namespace fuzz {

// Opens room `level` (whatever files the overlay holds), runs `steps` and closes it.
void playRoom(int level, std::string_view steps);

}  // namespace fuzz

// The environment the program started with, for the programs it starts. The
// process changes its own for libraries it loads (how many threads software
// GL draws with); those changes are not meant for the person's programs.
#pragma once

namespace brinvel {

// Keeps a copy of the current environment. Call first thing in main, before
// anything changes it and before any thread starts.
void guardar_entorno_original();

// The kept environment, in the form exec takes; the current one when none
// was kept.
char* const* entorno_original();

}  // namespace brinvel

// Which paths an automatic command may open. Every automatic result goes to
// the language model's provider, so reading a secret store needs the
// technician's approval; so does opening a path whose opening acts (device
// nodes, kernel interfaces, sockets and pipes).
#pragma once

#include <string_view>

namespace brinvel {

// A path (as the shell word gives it, globs and "~" included) whose
// contents a Unix-like tool may read without approval. `recorre`: the tool
// reads everything under it (grep -r).
bool ruta_legible(std::string_view ruta, bool recorre);

// A Windows argument that names no secret store, no UNC path (which makes
// the system authenticate to that host) and no reserved device.
bool argumento_windows_seguro(std::string_view argumento);

}  // namespace brinvel

// Which paths an automatic command may open. Every automatic result goes to
// the language model's provider, so reading a secret store needs the
// technician's approval; so does opening a path whose opening acts (device
// nodes, kernel interfaces, sockets and pipes). Paths are judged after
// "." and ".." and repeated separators are resolved on the text alone.
#pragma once

#include <string_view>

namespace brinvel {

// A path (as the shell word gives it, globs and "~" included) whose
// contents a Unix-like tool may read without approval. `recorre`: the tool
// reads everything under it (grep -r).
bool ruta_legible(std::string_view ruta, bool recorre);

// How a Windows tool uses a path it is given.
enum class UsoRuta {
    LEIDA,              // its contents are read
    LISTADA,            // only names and metadata are read (a registry key's values are its contents)
    LISTADA_RECURSIVA,  // the same for everything under it
    RECORRIDA           // every file under it is read (findstr /s)
};

// A path given to a Windows tool (a word, or a parameter's or switch's
// value): no UNC or device path (opening one makes the system authenticate
// to another host or opens a device), no reserved device name, and no
// secret store for the use made of it.
bool ruta_windows_legible(std::string_view ruta, UsoRuta uso);

// Any Windows argument, whatever the tool: no environment drive (a dump of
// the environment, where tokens live) and no word that names a stored
// password or recovery key (LAPS and BitLocker attributes, autologon).
bool argumento_windows_seguro(std::string_view argumento);

}  // namespace brinvel

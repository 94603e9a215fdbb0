// What every option of the read-only table's tools does, as data: how the
// tool parses its words, which options take a value, and which of them
// write, change the system, run programs, reveal secrets or read a file
// the gate must look at. An option that is not listed is not automatic.
#pragma once

#include <string_view>

namespace brinvel {

enum class Sintaxis {
    GETOPT,       // getopt_long: bundles "-abc", "--" ends options, long prefixes, options after operands too
    GETOPT_FIJO,  // the same, but the first operand ends the options
    LIBRE,        // no option or operand has an effect: every word is free
    PROPIA,       // parsed by the tool's own routine in lectura.cpp
};

enum class Operandos {
    NINGUNO,   // any operand changes the system (hostname NAME)
    TEXTO,     // names, hosts, patterns, matches: nothing on disk is opened
    LEIDOS,    // files whose contents are read
    LISTADOS,  // files and directories whose metadata only is read
};

// Option names are written as in `cortas` (one letter) or `largas` (the
// whole long name). `cortas` is a getopt string: "x" a flag, "x:" a value
// (attached or the next word), "x::" a value only when attached, "x;" a
// value attached or the next word when that word is not an option.
// `largas` holds blank-separated names: "name" a flag, "name=" a value
// ("--name=v" or "--name v"), "name?" a value only after '=', "name;" a
// value after '=' or the next word when that word is not an option.
struct Herramienta {
    std::string_view orden;
    Sintaxis sintaxis;
    Operandos operandos;
    std::string_view cortas = "";
    std::string_view largas = "";
    std::string_view escribe = "";  // the value names a file written (or the option writes one)
    std::string_view cambia = "";   // changes the system's state
    std::string_view ejecuta = "";  // runs another program or reaches another computer as the user
    std::string_view secreto = "";  // reveals secrets, or reads files it is not told by name
    std::string_view lee = "";      // the value names a file whose contents are read
};

// The row of a Unix-like tool, or nullptr when its options are not known.
const Herramienta* herramienta_unix(std::string_view orden);

// Words of one blank-separated list, for the data above.
bool en_lista(std::string_view lista, std::string_view nombre);

}  // namespace brinvel

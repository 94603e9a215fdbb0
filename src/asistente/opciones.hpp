// What every option of the read-only table's tools does, as data: how the
// tool parses its words, which options take a value, and which of them
// write, change the system, run programs, reveal secrets or read a file
// the gate must look at. An option that is not listed is not automatic.
#pragma once

#include <string_view>

namespace brinvel {

enum class Sintaxis {
    GETOPT,       // getopt_long: bundles "-abc", "--" ends options, options after operands too
    GETOPT_FIJO,  // the same, but the first operand ends the options
    LIBRE,        // no option or operand has an effect: every word is free
    PROPIA,       // parsed by the tool's own routine in lectura_unix.cpp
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

namespace brinvel {

// What a Windows tool's words other than its switches and parameters are.
enum class ArgumentosWindows {
    NOMBRES,   // names, hosts, properties, patterns: no path is opened
    LEIDOS,    // paths whose contents are read
    LISTADOS,  // paths whose names and metadata are read
};

// A Windows tool of the table. Switches are named without their '/' or '-'
// and without a ":value"; PowerShell parameters without their '-' (any
// unambiguous prefix of them counts, as PowerShell takes it).
struct HerramientaWindows {
    std::string_view orden;
    std::string_view vetados = "";     // switches or parameters that write, change, run or reach another host
    std::string_view permitidos = "";  // when not empty, the only switches the tool may be given
    bool sin_interruptores = false;    // no switch at all may be given
    bool parametros = false;           // a cmdlet: `vetados` are parameter names, matched by prefix
    ArgumentosWindows argumentos = ArgumentosWindows::NOMBRES;
};

// The row of a Windows command word, or nullptr. "get-*" cmdlets share
// one row, with the parameters of their own cmdlet added to its veto
// (`propios`) and their words read by what the cmdlet does.
const HerramientaWindows* herramienta_windows(std::string_view orden);
std::string_view vetados_propios_del_cmdlet(std::string_view orden);
ArgumentosWindows argumentos_del_cmdlet(std::string_view orden);

// Full parameter names that are also the beginning of a vetoed one
// ("-Force" is not "-ForceBootstrap"): PowerShell takes the exact name.
bool parametro_exacto_comun(std::string_view nombre);

// Parameters whose value is a path, whatever the cmdlet.
bool parametro_de_ruta(std::string_view nombre);

// Cmdlets of the "get-" family that write a file, open a program or return
// a stored secret (a password, a recovery key, a token) whatever their
// parameters.
bool cmdlet_vetado(std::string_view orden);

// netsh verbs that act, refused anywhere in its line.
bool verbo_de_netsh(std::string_view palabra);

// wmic's built-in output formats (any other /format: value is a style sheet it runs).
bool formato_de_wmic(std::string_view nombre);

}  // namespace brinvel

// The command line of every executable, read with getopt_long: its own
// options ("--opcion valor" or "--opcion=valor"), plus --version and
// --ayuda/--help/-h, which print on standard output and end the process
// with status 0 before anything else happens.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace brinvel {

struct OpcionOrden {
    std::string nombre;  // without "--"
    std::string valor;   // the value's name in the usage ("N", "ARCHIVO"); empty: takes none
    std::string ayuda;   // one line, with its default
};

struct DescripcionOrden {
    std::string programa;  // "brinvel-relevo"
    std::string version;
    std::string uso;  // the usage after the program's name
    std::vector<OpcionOrden> opciones;
    // The program ignores what it does not know (a desktop entry or an older
    // start-at-login entry may pass more); the others refuse it.
    bool ignorar_desconocidas = false;
};

// The options given, in order, with their values ("" for those without).
struct OrdenLeida {
    std::vector<std::pair<std::string, std::string>> opciones;
};

// The process ends now with this status: 0 after --version or the usage,
// 2 after a usage error (said on standard error with the usage).
struct FinOrden {
    int estado = 0;
};

std::variant<OrdenLeida, FinOrden> leer_orden(int argc, char* const* argv, const DescripcionOrden& d,
                                              std::FILE* salida = stdout, std::FILE* errores = stderr);

// "Uso: programa …" and one line per option, the common ones last.
std::string texto_ayuda(const DescripcionOrden& d);

// "programa: motivo" and the usage on `errores`; the status of a usage error (2).
int error_de_uso(const DescripcionOrden& d, const std::string& motivo, std::FILE* errores = stderr);

}  // namespace brinvel

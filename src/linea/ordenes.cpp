#include "linea/ordenes.hpp"

#include <getopt.h>

#include <optional>
#include <string_view>

namespace brinvel {

namespace {

// Values getopt_long hands back: the common options, then ours from here on.
constexpr int VALOR_VERSION = 1;
constexpr int VALOR_AYUDA = 2;
constexpr int PRIMERA_PROPIA = 256;
// Where the options' explanations start in the usage.
constexpr size_t COLUMNA_AYUDA = 28;

void linea_de_opcion(std::string& t, const std::string& izquierda, std::string_view ayuda) {
    std::string l = "  " + izquierda;
    l.append(l.size() + 1 < COLUMNA_AYUDA ? COLUMNA_AYUDA - l.size() : 1, ' ');
    // An explanation of several lines keeps its column.
    for (size_t i = 0; (i = ayuda.find('\n')) != std::string_view::npos;) {
        t += l;
        t.append(ayuda.substr(0, i));
        t += '\n';
        ayuda.remove_prefix(i + 1);
        l.assign(COLUMNA_AYUDA, ' ');
    }
    t += l;
    t.append(ayuda);
    t += '\n';
}

// The option as it was written, without its value.
std::string escrita(const char* arg) {
    std::string_view a = arg ? arg : "";
    return std::string(a.substr(0, a.find('=')));
}

}  // namespace

std::string texto_ayuda(const DescripcionOrden& d) {
    std::string t = "Uso: " + d.programa + (d.uso.empty() ? "" : " " + d.uso) + "\n";
    for (const auto& o : d.opciones)
        linea_de_opcion(t, "--" + o.nombre + (o.valor.empty() ? "" : " " + o.valor), o.ayuda);
    linea_de_opcion(t, "--version", "muestra la versión");
    linea_de_opcion(t, "--ayuda, --help, -h", "muestra esta ayuda");
    return t;
}

int error_de_uso(const DescripcionOrden& d, const std::string& motivo, std::FILE* errores) {
    const std::string t = d.programa + ": " + motivo + "\n" + texto_ayuda(d);
    std::fputs(t.c_str(), errores);
    return 2;
}

std::variant<OrdenLeida, FinOrden> leer_orden(int argc, char* const* argv, const DescripcionOrden& d, std::FILE* salida,
                                              std::FILE* errores) {
    std::vector<option> largas;
    for (size_t i = 0; i < d.opciones.size(); ++i)
        largas.push_back({d.opciones[i].nombre.c_str(), d.opciones[i].valor.empty() ? no_argument : required_argument,
                          nullptr, PRIMERA_PROPIA + static_cast<int>(i)});
    largas.push_back({"version", no_argument, nullptr, VALOR_VERSION});
    largas.push_back({"ayuda", no_argument, nullptr, VALOR_AYUDA});
    largas.push_back({"help", no_argument, nullptr, VALOR_AYUDA});
    largas.push_back({nullptr, 0, nullptr, 0});

    // getopt_long reorders what it reads: it gets a copy, never the process's own.
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    auto fuera = [&](const std::string& motivo) -> std::optional<FinOrden> {
        if (d.ignorar_desconocidas) return std::nullopt;
        return FinOrden{error_de_uso(d, motivo, errores)};
    };
    auto nombre_de = [&](int valor) { return "--" + d.opciones[static_cast<size_t>(valor - PRIMERA_PROPIA)].nombre; };

    OrdenLeida leida;
    optind = 0;  // a fresh scan (glibc)
    opterr = 0;  // our own messages, in Spanish
    for (;;) {
        const int c = getopt_long(argc, args.data(), ":h", largas.data(), nullptr);
        if (c == -1) break;
        if (c == VALOR_VERSION) {
            std::fprintf(salida, "%s %s\n", d.programa.c_str(), d.version.c_str());
            return FinOrden{0};
        }
        if (c == VALOR_AYUDA || c == 'h') {
            std::fputs(texto_ayuda(d).c_str(), salida);
            return FinOrden{0};
        }
        if (c >= PRIMERA_PROPIA) {
            leida.opciones.emplace_back(d.opciones[static_cast<size_t>(c - PRIMERA_PROPIA)].nombre,
                                        optarg ? optarg : "");
            continue;
        }
        std::optional<FinOrden> fin;
        if (c == ':')
            fin = fuera("falta el valor de " +
                        (optopt >= PRIMERA_PROPIA ? nombre_de(optopt) : escrita(args[optind - 1])));
        else if (optopt >= PRIMERA_PROPIA)
            fin = fuera(nombre_de(optopt) + " no lleva valor");
        else if (optopt != 0)
            fin = fuera(std::string("opción desconocida: -") + static_cast<char>(optopt));
        else
            fin = fuera("opción desconocida: " + escrita(args[optind - 1]));
        if (fin) return *fin;
    }
    for (int i = optind; i < argc; ++i)
        if (auto fin = fuera("argumento de más: " + std::string(args[i]))) return *fin;
    return leida;
}

}  // namespace brinvel

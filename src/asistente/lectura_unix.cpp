// The Unix-like half of the read-only gate: the words sh makes of a
// segment, getopt over each tool's data (opciones.hpp), and the tools with
// a syntax of their own.
#include "asistente/lectura_piezas.hpp"
#include "asistente/opciones.hpp"
#include "asistente/secretos.hpp"
#include "base/texto.hpp"

#include <optional>
#include <span>

namespace brinvel::lectura {

namespace {

// The words sh makes of a segment: split at unquoted blanks, quotes
// removed, case kept.
Palabras palabras_de_la_concha(std::string_view segmento) {
    Palabras r = palabras_entre_comillas(
        segmento, [](std::string_view c) { return c.size() == 1 && es_blanco_de_la_concha(c[0]); });
    std::erase(r, "2>&1");
    return r;
}

// '$' and '\' act outside single quotes (expansion, escapes), so they are
// refused there; '#' starts a comment only at the start of an unquoted word.

// --- Options parsed the way each tool parses them ---------------------------

struct Opcion {
    std::string nombre;  // the letter or the whole long name
    std::optional<std::string> valor;
};

struct Analisis {
    std::vector<Opcion> opciones;
    Palabras operandos;

    bool tiene(std::initializer_list<std::string_view> nombres) const {
        return std::any_of(opciones.begin(), opciones.end(), [&](const Opcion& o) { return esta(nombres, o.nombre); });
    }
};

// 0 when `c` is not an option of `cortas`, else 'f' (flag), ':' (value),
// '?' (value only attached) or ';' (value attached or the next word).
char tipo_corta(std::string_view cortas, char c) {
    if (c == ':' || c == ';') return 0;
    const size_t i = cortas.find(c);
    if (i == std::string_view::npos) return 0;
    const std::string_view resto = cortas.substr(i + 1);
    if (resto.starts_with("::")) return '?';
    if (resto.starts_with(':') || resto.starts_with(';')) return resto[0];
    return 'f';
}

struct Larga {
    std::string_view nombre;
    char tipo;  // 'f', '=', '?' or ';' as in `largas`
};

// The exact long name only. getopt_long also takes an unambiguous prefix,
// but a prefix is judged against the whole option list, hidden options
// included, which no manual lists for sure: an abbreviation waits.
std::optional<Larga> buscar_larga(std::string_view lista, std::string_view dado) {
    while (!lista.empty()) {
        const size_t fin = std::min(lista.find(' '), lista.size());
        std::string_view p = lista.substr(0, fin);
        lista.remove_prefix(std::min(fin + 1, lista.size()));
        char tipo = 'f';
        if (!p.empty() && std::string_view("=?;").find(p.back()) != std::string_view::npos) {
            tipo = p.back();
            p.remove_suffix(1);
        }
        if (p == dado) return Larga{p, tipo};
    }
    return std::nullopt;
}

bool es_numero(std::string_view a) {
    if (a.starts_with('-') || a.starts_with('+')) a.remove_prefix(1);
    return !a.empty() && std::all_of(a.begin(), a.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An optional value may be the next word when that word is no option.
bool valor_aparte(const Palabras& a, size_t i) { return i < a.size() && (!a[i].starts_with('-') || es_numero(a[i])); }

// getopt_long over the tool's data; nothing on an unknown or ambiguous
// option, or a missing value (the tool itself fails on those).
std::optional<Analisis> analizar(const Herramienta& h, const Palabras& a) {
    Analisis r;
    bool fin = false;
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string& w = a[i];
        if (fin || w.size() < 2 || w[0] != '-') {
            r.operandos.push_back(w);
            if (h.sintaxis == Sintaxis::GETOPT_FIJO) fin = true;
            continue;
        }
        if (w == "--") {
            fin = true;
            continue;
        }
        if (w.starts_with("--")) {
            const size_t igual = w.find('=');
            const auto l = buscar_larga(h.largas, std::string_view(w).substr(2, igual - 2));
            if (!l) return std::nullopt;
            Opcion o{std::string(l->nombre), std::nullopt};
            if (igual != std::string::npos) {
                if (l->tipo == 'f') return std::nullopt;
                o.valor = w.substr(igual + 1);
            } else if (l->tipo == '=') {
                if (i + 1 >= a.size()) return std::nullopt;
                o.valor = a[++i];
            } else if (l->tipo == ';' && valor_aparte(a, i + 1)) {
                o.valor = a[++i];
            }
            r.opciones.push_back(std::move(o));
            continue;
        }
        for (size_t j = 1; j < w.size(); ++j) {
            const char t = tipo_corta(h.cortas, w[j]);
            if (!t) return std::nullopt;
            Opcion o{std::string(1, w[j]), std::nullopt};
            if (t == 'f') {
                r.opciones.push_back(std::move(o));
                continue;
            }
            if (j + 1 < w.size()) {
                o.valor = w.substr(j + 1);
            } else if (t == ':') {
                if (i + 1 >= a.size()) return std::nullopt;
                o.valor = a[++i];
            } else if (t == ';' && valor_aparte(a, i + 1)) {
                o.valor = a[++i];
            }
            r.opciones.push_back(std::move(o));
            break;
        }
    }
    return r;
}

bool opciones_inocuas(const Herramienta& h, const Analisis& a) {
    return std::all_of(a.opciones.begin(), a.opciones.end(), [&](const Opcion& o) {
        if (en_lista(h.escribe, o.nombre) || en_lista(h.cambia, o.nombre) || en_lista(h.ejecuta, o.nombre) ||
            en_lista(h.secreto, o.nombre))
            return false;
        return !en_lista(h.lee, o.nombre) || !o.valor || ruta_legible(*o.valor, false);
    });
}

bool se_leen(const Palabras& rutas, bool recorre) {
    return std::all_of(rutas.begin(), rutas.end(),
                       [&](const std::string& r) { return r == "-" || ruta_legible(r, recorre); });
}

bool operandos_inocuos(const Herramienta& h, const Analisis& a) {
    switch (h.operandos) {
        case Operandos::NINGUNO:
            return a.operandos.empty();
        case Operandos::LEIDOS:
            return se_leen(a.operandos, false);
        case Operandos::TEXTO:
        case Operandos::LISTADOS:
            return true;
    }
    return false;
}

// grep: the first operand is the pattern unless -e or -f gave one; a
// recursive search reads everything under its folders (the working folder
// when none is named).
bool grep_inocuo(const Analisis& a) {
    Palabras archivos = a.operandos;
    if (!a.tiene({"e", "regexp", "f", "file"}) && !archivos.empty()) archivos.erase(archivos.begin());
    const bool recorre = a.tiene({"r", "R", "recursive", "dereference-recursive"}) ||
                         std::any_of(a.opciones.begin(), a.opciones.end(), [](const Opcion& o) {
                             return esta({"d", "directories"}, o.nombre) && o.valor && !o.valor->empty() &&
                                    std::string_view("recurse").starts_with(*o.valor);
                         });
    if (recorre && archivos.empty()) return false;
    return se_leen(archivos, recorre);
}

bool resolvectl_consulta(const Palabras& p) {
    if (p.empty() ||
        esta({"status", "query", "service", "openpgp", "tlsa", "statistics", "show-cache", "show-server-state"}, p[0]))
        return true;
    // With a link and no value these show; with a value they set.
    if (esta({"dns", "domain", "default-route", "llmnr", "mdns", "dnssec", "dnsovertls", "nta"}, p[0]))
        return p.size() <= 2;
    return p[0] == "log-level" && p.size() == 1;
}

// What the options and operands a getopt tool was given mean for it beyond
// its data.
bool reglas_de_la_herramienta(std::string_view orden, const Analisis& a) {
    if (orden == "uniq") return a.operandos.size() <= 1;  // a second operand is the output file
    if (orden == "date")                                  // any operand but "+FORMAT" sets the clock
        return a.operandos.size() <= 1 && std::all_of(a.operandos.begin(), a.operandos.end(),
                                                      [](const std::string& x) { return x.starts_with('+'); });
    if (orden == "resolvectl") return resolvectl_consulta(a.operandos);
    if (orden == "systemctl")
        return !a.operandos.empty() &&
               esta({"show", "status", "is-active", "is-enabled", "list-units", "list-unit-files"}, a.operandos[0]);
    if (orden == "lspci")
        return std::count_if(a.opciones.begin(), a.opciones.end(), [](const Opcion& o) { return o.nombre == "x"; }) < 3;
    return true;
}

// --- The tools with a syntax of their own -----------------------------------

// net-tools ifconfig: a second word configures the interface the first names.
bool ifconfig_consulta(const Palabras& args) {
    int palabras = 0;
    for (const auto& a : args) {
        if (!a.empty() && a[0] == '-') {
            if (!esta({"-a", "-s", "-v", "-l"}, a)) return false;
        } else {
            ++palabras;
        }
    }
    return palabras < 2;
}

// A word as a tool that takes abbreviations reads it: the first of its
// words, in the tool's own order, that the word begins (iproute2 and nmcli
// both match so). Nothing when none does.
std::optional<std::string_view> abreviatura(std::string_view w, std::span<const std::string_view> orden) {
    if (w.empty()) return std::nullopt;
    for (std::string_view o : orden)
        if (o.starts_with(w)) return o;
    return std::nullopt;
}

std::optional<std::string_view> abreviatura(std::string_view w, std::initializer_list<std::string_view> orden) {
    return abreviatura(w, std::span<const std::string_view>(orden.begin(), orden.size()));
}

// iproute2's objects, and the commands of the three the table allows, in
// the order ip matches them: "ip link s" is "set", "ip link sh" is "show".
constexpr std::string_view OBJETOS_IP[] = {
    "address",    "addrlabel",   "maddress", "route", "rule",   "neighbor", "neighbour", "ntable",  "ntbl",
    "link",       "l2tp",        "fou",      "ila",   "macsec", "tunnel",   "tuntap",    "tap",     "token",
    "tcpmetrics", "tcp_metrics", "monitor",  "xfrm",  "mroute", "mrule",    "netns",     "netconf", "vrf",
    "sr",         "nexthop",     "mptcp",    "ioam",  "stats",  "help"};
constexpr std::string_view ORDENES_IP_ADDRESS[] = {"add", "change", "replace", "delete",   "list",    "show",
                                                   "lst", "flush",  "save",    "showdump", "restore", "help"};
constexpr std::string_view ORDENES_IP_LINK[] = {"add", "set",  "change", "replace", "delete",   "show",
                                                "lst", "list", "xstats", "afstats", "property", "help"};
constexpr std::string_view ORDENES_IP_ROUTE[] = {"add",    "change",  "replace",  "prepend", "append", "test",
                                                 "delete", "list",    "show",     "lst",     "get",    "flush",
                                                 "save",   "restore", "showdump", "help"};

// iproute2: options only from the list, an object of the list, and a show.
bool ip_consulta(const Palabras& args) {
    size_t i = 0;
    for (; i < args.size() && !args[i].empty() && args[i][0] == '-'; ++i)
        if (!esta({"-c", "-4", "-6", "-br", "-s", "-d", "-j", "-p", "-o", "-h", "-color", "-brief", "-stats",
                   "-details", "-json", "-pretty", "-oneline", "-human"},
                  args[i]))
            return false;
    if (i == args.size()) return false;
    const auto objeto = abreviatura(args[i], OBJETOS_IP);
    if (!objeto || !esta({"address", "route", "link"}, *objeto)) return false;
    if (i + 1 == args.size()) return true;
    std::span<const std::string_view> ordenes = ORDENES_IP_ROUTE;
    if (*objeto == "address") ordenes = ORDENES_IP_ADDRESS;
    if (*objeto == "link") ordenes = ORDENES_IP_LINK;
    const auto orden = abreviatura(args[i + 1], ordenes);
    return orden && esta({"show", "list", "lst", "get"}, *orden);
}

struct OpcionNmcli {
    std::string_view nombre;
    bool valor;
};

// nmcli's global options: one or two dashes, the value after '=' or as the
// next word.
constexpr OpcionNmcli OPCIONES_NMCLI[] = {
    {"ask", false},       {"colors", true},        {"complete-args", false}, {"escape", true},   {"fields", true},
    {"get-values", true}, {"help", false},         {"mode", true},           {"offline", false}, {"overview", false},
    {"pretty", false},    {"show-secrets", false}, {"terse", false},         {"version", false}, {"wait", true}};
// --ask prompts for secrets, --show-secrets prints them, --offline reads a
// profile from input and --complete-args is for the shell's completion.
constexpr std::string_view NMCLI_VETADAS[] = {"ask", "show-secrets", "offline", "complete-args"};

// A documented letter or a whole name (an abbreviation waits, as for getopt).
std::optional<OpcionNmcli> opcion_nmcli(std::string_view nombre) {
    if (nombre.size() == 1) {
        constexpr std::string_view LETRAS = "acefghmopstvw";
        constexpr std::string_view NOMBRES[] = {"ask",   "colors",  "escape",   "fields", "get-values",
                                                "help",  "mode",    "overview", "pretty", "show-secrets",
                                                "terse", "version", "wait"};
        const size_t i = LETRAS.find(nombre[0]);
        if (i == std::string_view::npos) return std::nullopt;
        nombre = NOMBRES[i];
    }
    for (const auto& o : OPCIONES_NMCLI)
        if (o.nombre == nombre) return o;
    return std::nullopt;
}

bool nmcli_consulta(const Palabras& args) {
    size_t i = 0;
    while (i < args.size() && args[i].size() > 1 && args[i][0] == '-') {
        std::string_view w = args[i];
        w.remove_prefix(w.starts_with("--") ? 2 : 1);
        const size_t igual = w.find('=');
        const auto o = opcion_nmcli(w.substr(0, igual));
        if (!o || esta(NMCLI_VETADAS, o->nombre)) return false;
        if (o->valor && igual == std::string_view::npos) ++i;
        ++i;
    }
    if (i >= args.size()) return i == args.size();
    const std::string objeto = minusculas_texto(args[i]);
    Palabras resto;
    for (size_t j = i + 1; j < args.size(); ++j) resto.push_back(minusculas_texto(args[j]));
    // After the verb: only "--active" and "--order X" of "connection show".
    for (size_t j = 0; j < resto.size(); ++j) {
        if (!resto[j].starts_with('-')) continue;
        if (resto[j] == "--order") {
            ++j;
        } else if (resto[j] != "--active") {
            return false;
        }
    }
    // Objects and commands as nmcli matches them: the first it lists that
    // the word begins ("nmcli c s" is "connection show", "d s" "device status").
    const auto obj =
        abreviatura(objeto, {"general", "networking", "radio", "connection", "device", "agent", "monitor"});
    if (!obj) return false;
    std::optional<std::string_view> verbo;
    if (*obj == "general") {
        verbo = resto.empty() ? std::optional<std::string_view>("status")
                              : abreviatura(resto[0], {"status", "hostname", "permissions", "logging", "reload"});
        // hostname and logging set what they are given
        return verbo && *verbo != "reload" && resto.size() <= 1;
    }
    if (*obj == "device") {
        if (resto.empty()) return true;
        verbo = abreviatura(resto[0], {"status", "show", "connect", "reapply", "disconnect", "delete", "set", "monitor",
                                       "wifi", "lldp", "modify", "up", "down", "checkpoint"});
        if (!verbo) return false;
        if (*verbo == "status") return resto.size() == 1;
        if (*verbo == "show") return true;
        if (*verbo == "lldp") return resto.size() == 1 || abreviatura(resto[1], {"list"}).has_value();
        if (*verbo != "wifi") return false;
        return resto.size() == 1 ||
               abreviatura(resto[1], {"list", "connect", "hotspot", "rescan", "show-password"}) == "list";
    }
    if (*obj == "connection") {
        if (resto.empty()) return true;
        verbo = abreviatura(resto[0], {"show", "up", "down", "add", "modify", "clone", "edit", "delete", "monitor",
                                       "reload", "load", "import", "export", "migrate"});
        return verbo == "show";
    }
    if (*obj == "networking") {
        if (resto.empty()) return true;
        verbo = abreviatura(resto[0], {"on", "off", "connectivity"});
        return verbo == "connectivity" &&
               (resto.size() == 1 || (resto.size() == 2 && abreviatura(resto[1], {"check"}).has_value()));
    }
    if (*obj == "radio") {
        if (resto.empty()) return true;
        verbo = abreviatura(resto[0], {"all", "wifi", "wwan"});
        return verbo && resto.size() == 1;
    }
    return false;
}

// GNU find: leading options, start points, then an expression whose every
// primary is known; actions that delete, run or write files are not.
bool find_consulta(const Palabras& a) {
    size_t i = 0;
    while (i < a.size() &&
           (esta({"-H", "-L", "-P"}, a[i]) || a[i] == "-D" || (a[i].starts_with("-O") && es_numero(a[i].substr(2))))) {
        if (a[i] == "-D") ++i;
        ++i;
    }
    while (i < a.size() && !a[i].starts_with('-') && !esta({"(", ")", "!", ","}, a[i])) ++i;  // start points
    for (; i < a.size(); ++i) {
        const std::string& w = a[i];
        if (esta({"(",
                  ")",
                  "!",
                  ",",
                  "-not",
                  "-a",
                  "-and",
                  "-o",
                  "-or",
                  "-depth",
                  "-d",
                  "-mount",
                  "-xdev",
                  "-noleaf",
                  "-ignore_readdir_race",
                  "-noignore_readdir_race",
                  "-daystart",
                  "-follow",
                  "-help",
                  "--help",
                  "-version",
                  "--version",
                  "-warn",
                  "-nowarn",
                  "-empty",
                  "-executable",
                  "-readable",
                  "-writable",
                  "-nouser",
                  "-nogroup",
                  "-true",
                  "-false",
                  "-print",
                  "-print0",
                  "-ls",
                  "-prune",
                  "-quit"},
                 w))
            continue;
        const bool newer = w.size() == 8 && w.starts_with("-newer") &&
                           std::string_view("aBcmt").find(w[6]) != std::string_view::npos &&
                           std::string_view("aBcmt").find(w[7]) != std::string_view::npos;
        if (!newer && !esta({"-maxdepth",   "-mindepth", "-name",       "-iname",     "-path",  "-ipath",  "-wholename",
                             "-iwholename", "-regex",    "-iregex",     "-regextype", "-type",  "-xtype",  "-size",
                             "-mtime",      "-mmin",     "-atime",      "-amin",      "-ctime", "-cmin",   "-newer",
                             "-anewer",     "-cnewer",   "-perm",       "-user",      "-group", "-uid",    "-gid",
                             "-links",      "-inum",     "-samefile",   "-fstype",    "-lname", "-ilname", "-used",
                             "-printf",     "-context",  "-files0-from"},
                            w))
            return false;  // -delete, -exec, -execdir, -ok, -okdir, -fprint, -fprint0, -fprintf, -fls and the unknown
        if (++i >= a.size()) return false;
        if (w == "-files0-from" && a[i] != "-" && !ruta_legible(a[i], false)) return false;  // a file it opens
    }
    return true;
}

// dig: "@server", "+option", "-x ADDR"-like options and query words. -f
// reads a file and sends each line to the network, -k and -y sign with a
// key, and the TLS file options hand a key or certificate to a server.
bool dig_consulta(const Palabras& a) {
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string& w = a[i];
        if (w.starts_with('+')) {
            if (minusculas_texto(w).starts_with("+tls-") && w.find('=') != std::string::npos) return false;
            continue;
        }
        if (!w.starts_with('-')) continue;
        if (esta({"-4", "-6", "-m", "-r", "-u", "-h", "-v", "-i"}, w)) continue;
        if (w.size() < 2 || std::string_view("bcpqtx").find(w[1]) == std::string_view::npos) return false;
        if (w.size() == 2 && ++i >= a.size()) return false;
    }
    return true;
}

// procps ps: UNIX ("-e"), GNU ("--sort") and BSD ("aux") options, all of them
// queries, except BSD "e", which prints each process's environment (where
// passwords and tokens live).
bool ps_consulta(const Palabras& a) {
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string& w = a[i];
        if (w.starts_with("--")) {
            if (w.find('=') == std::string::npos &&
                esta({"--format", "--sort", "--pid", "--ppid", "--user", "--User", "--group", "--Group", "--tty",
                      "--cols", "--columns", "--rows", "--lines", "--width", "--quick-pid", "--sid"},
                     w))
                ++i;
            continue;
        }
        const bool unix = w.starts_with('-');
        const std::string_view valores = unix ? "CGgoOpqstUu" : "OopqtUk";
        for (size_t j = unix ? 1 : 0; j < w.size(); ++j) {
            if (!unix && w[j] == 'e') return false;
            if (valores.find(w[j]) != std::string_view::npos) {
                if (j + 1 == w.size()) ++i;
                break;
            }
        }
    }
    return true;
}

// lsof: "-x"/"+x" options with values attached or next. -D builds or updates
// a device cache file, -k and -m read kernel and mount files, +m writes a
// mount supplement.
bool lsof_consulta(const Palabras& a) {
    constexpr std::string_view BANDERAS = "abChlnNOPRtUvVwXE";
    constexpr std::string_view CON_VALOR = "cdepu";
    constexpr std::string_view VALOR_OPCIONAL = "FfgiKLorsSTzZx";
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string& w = a[i];
        if (w == "--") return true;
        if (w.size() < 2 || (w[0] != '-' && w[0] != '+')) continue;
        if (w[0] == '+') {
            if (std::string_view("cdDe").find(w[1]) != std::string_view::npos) {
                if (w.size() == 2) ++i;
            } else if (std::string_view("EfLrw").find(w[1]) == std::string_view::npos) {
                return false;
            }
            continue;
        }
        for (size_t j = 1; j < w.size(); ++j) {
            const char c = w[j];
            if (BANDERAS.find(c) != std::string_view::npos) continue;
            const bool al_final = j + 1 == w.size();
            if (CON_VALOR.find(c) != std::string_view::npos) {
                if (al_final) ++i;
            } else if (VALOR_OPCIONAL.find(c) != std::string_view::npos) {
                if (al_final && i + 1 < a.size() && !a[i + 1].starts_with('-') && !a[i + 1].starts_with('+')) ++i;
            } else {
                return false;
            }
            break;
        }
    }
    return true;
}

bool propia_consulta(std::string_view orden, const Palabras& a) {
    if (orden == "ip") return ip_consulta(a);
    if (orden == "ifconfig") return ifconfig_consulta(a);
    if (orden == "nmcli") return nmcli_consulta(a);
    if (orden == "find") return find_consulta(a);
    if (orden == "dig") return dig_consulta(a);
    if (orden == "ps") return ps_consulta(a);
    if (orden == "lsof") return lsof_consulta(a);
    return false;
}

}  // namespace

// One Unix-like segment, parsed as its tool parses it.
bool segmento_unix_inocuo(std::string_view segmento) {
    const Palabras w = palabras_de_la_concha(segmento);
    if (w.empty()) return false;
    const std::string orden = minusculas_texto(w[0]);
    const Herramienta* h = herramienta_unix(orden);
    if (!h) return false;
    const Palabras args(w.begin() + 1, w.end());
    if (h->sintaxis == Sintaxis::LIBRE) return true;
    if (h->sintaxis == Sintaxis::PROPIA) return propia_consulta(orden, args);
    const auto a = analizar(*h, args);
    if (!a || !opciones_inocuas(*h, *a)) return false;
    if (orden == "grep") return grep_inocuo(*a);
    return operandos_inocuos(*h, *a) && reglas_de_la_herramienta(orden, *a);
}

}  // namespace brinvel::lectura

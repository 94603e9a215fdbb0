#include "asistente/lectura.hpp"

#include "base/texto.hpp"

#include <algorithm>
#include <iterator>
#include <initializer_list>

namespace brinvel {

namespace {

constexpr std::string_view FRAGMENTOS_PROHIBIDOS[] = {
    "invoke-expression", "iex ", "start-process", "-encodedcommand", "invoke-webrequest", "iwr ", "curl ",
    "wget ", "invoke-restmethod", "sudo ", " -delete", "-exec", "xargs"};

constexpr std::string_view ARGUMENTOS_VETADOS[] = {
    "up", "add", "del", "set", "down", "delete", "modify", "connect", "-delete", "disconnect"};

constexpr std::string_view COMANDOS_UNIX[] = {
    "ls", "df", "ps", "id", "wc", "du", "ss", "cat", "dig", "pwd", "top", "free", "date", "head", "tail", "grep",
    "sort", "uniq", "ping", "host", "echo", "file", "stat", "lsof", "find", "uname", "lsblk", "lscpu", "lsusb",
    "lspci", "which", "dmesg", "nmcli", "uptime", "whoami", "netstat", "sw_vers", "vm_stat", "hostname",
    "nslookup", "ifconfig", "journalctl", "traceroute", "resolvectl", "system_profiler"};

constexpr std::string_view COMANDOS_WINDOWS[] = {
    "ft", "fl", "ls", "dir", "cat", "ver", "sort", "type", "echo", "ping", "where", "query", "quser", "select",
    "whoami", "getmac", "nltest", "measure", "netstat", "findstr", "tracert", "hostname", "nslookup", "tasklist",
    "gpresult", "pathping", "out-string", "systeminfo", "sort-object", "format-list", "driverquery",
    "where-object", "format-table", "group-object", "write-output", "select-object", "select-string",
    "measure-object", "test-connection", "resolve-dnsname", "test-netconnection"};

using Palabras = std::vector<std::string>;

template <size_t N>
bool esta(const std::string_view (&lista)[N], std::string_view p) {
    return std::find(std::begin(lista), std::end(lista), p) != std::end(lista);
}

bool esta(std::initializer_list<std::string_view> lista, std::string_view p) {
    return std::find(lista.begin(), lista.end(), p) != lista.end();
}

bool alguno_en(const Palabras& argumentos, std::initializer_list<std::string_view> lista) {
    return std::any_of(argumentos.begin(), argumentos.end(), [&](const std::string& a) { return esta(lista, a); });
}

bool primero_en(const Palabras& argumentos, std::initializer_list<std::string_view> lista) {
    return !argumentos.empty() && esta(lista, argumentos.front());
}

bool es_comilla(char c) { return c == '\'' || c == '"'; }

std::string_view sin_comillas_externas(std::string_view p) {
    while (!p.empty() && es_comilla(p.front())) p.remove_prefix(1);
    while (!p.empty() && es_comilla(p.back())) p.remove_suffix(1);
    return p;
}

// The first word with ".\" removed from its start and ".exe" from its end,
// as often as they occur there.
std::string normalizar_orden(std::string palabra) {
    while (palabra.starts_with(".\\")) palabra.erase(0, 2);
    while (palabra.ends_with(".exe")) palabra.erase(palabra.size() - 4);
    return palabra;
}

bool segmento_unix(const std::string& orden, const Palabras& args) {
    if (orden == "ip") return primero_en(args, {"a", "r", "-c", "-4", "-6", "-br", "addr", "link", "route", "address"}) &&
                              !ip_cambia(args);
    if (orden == "systemctl")
        return primero_en(args, {"show", "status", "is-active", "is-enabled", "list-units", "list-unit-files"});
    if (!esta(COMANDOS_UNIX, orden)) return false;
    return std::none_of(args.begin(), args.end(), [](const std::string& a) { return esta(ARGUMENTOS_VETADOS, a); });
}

bool segmento_windows(const std::string& orden, const Palabras& args) {
    if (orden.size() >= 4 && orden.starts_with("get-")) return orden != "get-credential";
    if (esta(COMANDOS_WINDOWS, orden)) return true;
    if (orden == "sc") return primero_en(args, {"qc", "query", "queryex"});
    if (orden == "arp") return arp_solo_consulta(args);
    if (orden == "route") return primero_en(args, {"print"});
    if (orden == "netsh") return alguno_en(args, {"show"}) && !netsh_cambia(args);
    if (orden == "wmic") return !wmic_cambia(args) && wmic_consulta(args);
    if (orden == "ipconfig") return ipconfig_solo_consulta(args);
    if (orden == "powercfg")
        return primero_en(args, {"/l", "/q", "/a", "/list", "/query", "/getactivescheme", "/availablesleepstates"});
    return false;
}

// --- The stricter checks of the automatic run -------------------------------

// "2>&1" as a whole word: at the start or after white space, and before the
// end, white space, ';', '|' or '&'.
std::string sin_redireccion_de_errores(std::string_view t) {
    constexpr std::string_view R = "2>&1";
    std::string r;
    size_t i = 0;
    while (i < t.size()) {
        if (t.substr(i, R.size()) == R) {
            const bool antes = i == 0 || t[i - 1] == ' ' || t[i - 1] == '\t' || t[i - 1] == '\n' || t[i - 1] == '\r';
            const size_t f = i + R.size();
            const bool despues = f == t.size() || esta({" ", "\t", "\n", "\r", ";", "|", "&"}, t.substr(f, 1));
            if (antes && despues) {
                i = f;
                continue;
            }
        }
        r += t[i++];
    }
    return r;
}

// A '&' outside quotes that is neither part of "&&" nor right after '>'.
bool tiene_ampersand_suelto(std::string_view t) {
    char comilla = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (comilla) {
            if (c == comilla) comilla = 0;
            continue;
        }
        if (es_comilla(c)) {
            comilla = c;
            continue;
        }
        if (c != '&') continue;
        const bool doble = (i > 0 && t[i - 1] == '&') || (i + 1 < t.size() && t[i + 1] == '&');
        const bool tras_mayor = i > 0 && t[i - 1] == '>';
        if (!doble && !tras_mayor) return true;
    }
    return false;
}

// A piece that still holds a quote once its outer quote runs are gone: the
// shell joins the parts into one word the table never saw ("-ex''ec").
bool comilla_interior(std::string_view t) {
    for (std::string_view p : partir_en_blancos(t)) {
        std::string_view resto = sin_comillas_externas(p);
        if (std::any_of(resto.begin(), resto.end(), es_comilla)) return true;
    }
    return false;
}

// Arguments with their outer quotes removed and their case kept.
Palabras argumentos_crudos(std::string_view segmento) {
    Palabras r;
    auto piezas = partir_en_blancos(segmento);
    for (size_t i = 1; i < piezas.size(); ++i) r.emplace_back(sin_comillas_externas(piezas[i]));
    return r;
}

bool es_grupo(std::string_view a) { return a.size() > 1 && a[0] == '-' && a[1] != '-'; }

bool grupo_con(std::string_view a, std::string_view letras) {
    return es_grupo(a) && a.substr(1).find_first_of(letras) != std::string_view::npos;
}

// "--name" or "--name=…" whose name is a non-empty prefix of `largo`:
// getopt_long accepts unambiguous abbreviations.
bool prefijo_largo(std::string_view a, std::string_view largo) {
    if (!a.starts_with("--")) return false;
    std::string_view nombre = a.substr(2);
    nombre = nombre.substr(0, nombre.find('='));
    return !nombre.empty() && largo.starts_with(nombre);
}

bool prefijo_largo_de(std::string_view a, std::initializer_list<std::string_view> largos) {
    return std::any_of(largos.begin(), largos.end(), [&](std::string_view l) { return prefijo_largo(a, l); });
}

bool alguno(const Palabras& args, auto prueba) { return std::any_of(args.begin(), args.end(), prueba); }

bool solo_digitos_y_puntos(std::string_view a) {
    return !a.empty() && std::all_of(a.begin(), a.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool uniq_escribe(const Palabras& args) {
    int operandos = 0;
    bool fin_opciones = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.find_first_of("*?[") != std::string::npos) return true;
        if (fin_opciones || a.empty() || a[0] != '-' || a == "-") {
            ++operandos;
            continue;
        }
        if (a == "--") {
            fin_opciones = true;
        } else if (a.starts_with("--")) {
            if (a.find('=') == std::string::npos && prefijo_largo_de(a, {"skip-fields", "skip-chars", "check-chars"}))
                ++i;  // its value
        } else if (esta({"f", "s", "w"}, std::string_view(a).substr(a.size() - 1))) {
            ++i;  // a bundle ending in an option that takes the next word
        }
    }
    return operandos >= 2;
}

bool ifconfig_cambia(const Palabras& args) {
    int palabras = 0;
    for (const auto& a : args) {
        if (!a.empty() && a[0] == '-') {
            if (!esta({"-a", "-s", "-v", "-l"}, a)) return true;
        } else {
            ++palabras;
        }
    }
    return palabras >= 2;
}

bool ip_no_consulta(const Palabras& args) {
    size_t i = 0;
    for (; i < args.size() && !args[i].empty() && args[i][0] == '-'; ++i)
        if (!esta({"-c", "-4", "-6", "-br", "-s", "-d", "-j", "-p", "-o", "-h", "-color", "-brief", "-stats",
                   "-details", "-json", "-pretty", "-oneline", "-human"},
                  args[i]))
            return true;
    if (i == args.size() || !esta({"a", "addr", "address", "r", "route", "link"}, args[i])) return true;
    return i + 1 < args.size() && !esta({"show", "list", "lst", "get"}, args[i + 1]);
}

bool nmcli_no_consulta(const Palabras& args) {
    size_t i = 0;
    while (i < args.size() && !args[i].empty() && args[i][0] == '-') {
        if (esta({"-f", "-g", "-m", "-c", "-e", "-w"}, args[i])) ++i;
        ++i;
    }
    if (i >= args.size()) return false;
    const std::string_view objeto = args[i];
    const Palabras resto(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    auto es_objeto = [&](std::string_view nombre) { return !objeto.empty() && nombre.starts_with(objeto); };
    if (es_objeto("general"))
        return !(resto.empty() || (resto.size() == 1 && esta({"status", "permissions", "logging", "hostname"}, resto[0])));
    if (es_objeto("device"))
        return !(resto.empty() || (resto.size() == 1 && resto[0] == "status") || resto[0] == "show" ||
                 (resto[0] == "wifi" && (resto.size() == 1 || resto[1] == "list")));
    if (es_objeto("connection")) return !(resto.empty() || resto[0] == "show");
    if (es_objeto("networking"))
        return !(resto.empty() || (resto[0] == "connectivity" && (resto.size() == 1 || (resto.size() == 2 && resto[1] == "check"))));
    if (es_objeto("radio")) return !(resto.empty() || (resto.size() == 1 && esta({"all", "wifi", "wwan"}, resto[0])));
    return true;
}

bool resolvectl_cambia(const Palabras& args) {
    Palabras palabras;
    for (const auto& a : args)
        if (a.empty() || a[0] != '-') palabras.push_back(a);
    if (palabras.empty() ||
        esta({"status", "query", "service", "openpgp", "tlsa", "statistics", "show-cache", "show-server-state"},
             palabras[0]))
        return false;
    if (esta({"dns", "domain", "default-route", "llmnr", "mdns", "dnssec", "dnsovertls", "nta"}, palabras[0]))
        return palabras.size() > 2;
    if (palabras[0] == "log-level") return palabras.size() > 1;
    return true;
}

// Options that make a table command write a file, run a program or change
// the system, looked up with their case kept.
bool orden_unix_cambia(std::string_view orden, const Palabras& a) {
    if (orden == "find") {
        return alguno(a, [](const std::string& x) {
            return esta({"-delete", "-exec", "-execdir", "-ok", "-okdir", "-fprint", "-fprint0", "-fprintf", "-fls"},
                        minusculas_texto(x));
        });
    }
    if (orden == "sort")
        return alguno(a, [](const std::string& x) {
            return grupo_con(x, "o") || prefijo_largo_de(x, {"output", "compress-program"});
        });
    if (orden == "uniq") return uniq_escribe(a);
    if (orden == "file")
        return alguno(a, [](const std::string& x) { return grupo_con(x, "C") || prefijo_largo(x, "compile"); });
    if (orden == "dmesg")
        return alguno(a, [](const std::string& x) {
            return grupo_con(x, "cCDEn") ||
                   prefijo_largo_de(x, {"clear", "read-clear", "console-off", "console-on", "console-level"});
        });
    if (orden == "journalctl")
        return alguno(a, [](const std::string& x) {
            return prefijo_largo_de(x, {"vacuum-size", "vacuum-files", "vacuum-time", "rotate", "flush", "sync",
                                        "relinquish-var", "smart-relinquish-var", "setup-keys", "update-catalog"});
        });
    if (orden == "ss")
        return alguno(a, [](const std::string& x) { return grupo_con(x, "KD") || prefijo_largo_de(x, {"kill", "diag"}); });
    if (orden == "date")
        return alguno(a, [](const std::string& x) {
            return grupo_con(x, "s") || prefijo_largo(x, "set") || solo_digitos_y_puntos(x);
        });
    if (orden == "hostname")
        return alguno(a, [](const std::string& x) {
            return x.empty() || x[0] != '-' || grupo_con(x, "Fb") || prefijo_largo_de(x, {"file", "boot"});
        });
    if (orden == "ifconfig") return ifconfig_cambia(a);
    if (orden == "ip") return ip_no_consulta(a);
    if (orden == "nmcli") return nmcli_no_consulta(a);
    if (orden == "resolvectl") return resolvectl_cambia(a);
    return false;
}

bool orden_windows_cambia(std::string_view orden, const Palabras& crudos) {
    Palabras a;
    for (const auto& x : crudos) a.push_back(minusculas_texto(x));
    auto empieza = [&](std::initializer_list<std::string_view> prefijos) {
        return alguno(a, [&](const std::string& x) {
            return std::any_of(prefijos.begin(), prefijos.end(), [&](std::string_view p) { return x.starts_with(p); });
        });
    };
    if (orden == "sort") return empieza({"/o"});
    if (orden == "gpresult") return empieza({"/h", "/x"});
    if (orden == "nltest") return empieza({"/shutdown", "/sc_reset", "/sc_change_pwd", "/repl", "/sync", "/pdc_repl"});
    return false;
}

bool reglas_de_la_concha(std::string_view t, const std::vector<std::string>& segmentos, bool unix) {
    if (sin_redireccion_de_errores(t).find('>') != std::string::npos) return false;
    if (t.find('#') != std::string_view::npos) return false;
    if (tiene_ampersand_suelto(t)) return false;
    if (unix) {
        if (t.find_first_of("\\$") != std::string_view::npos) return false;
        if (comilla_interior(t)) return false;
    } else if (t.find('(') != std::string_view::npos) {
        return false;
    }
    for (const auto& s : segmentos) {
        auto palabras = palabras_de_comando(s);
        if (palabras.empty()) return false;
        const std::string orden = normalizar_orden(palabras[0]);
        const Palabras args = argumentos_crudos(s);
        if (unix ? orden_unix_cambia(orden, args) : orden_windows_cambia(orden, args)) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> partir_comando(std::string_view texto) {
    std::vector<std::string> segmentos;
    std::string actual;
    char comilla = 0;
    auto cerrar = [&] {
        std::string_view r = recortar(actual);
        if (!r.empty()) segmentos.emplace_back(r);
        actual.clear();
    };
    // Separators and quotes are ASCII, so walking bytes walks characters.
    for (char c : texto) {
        if (comilla) {
            actual += c;
            if (c == comilla) comilla = 0;
        } else if (es_comilla(c)) {
            comilla = c;
            actual += c;
        } else if (c == '&' && !actual.empty() && actual.back() == '>') {
            actual += c;
        } else if (c == '\n' || c == ';' || c == '|' || c == '&') {
            cerrar();
        } else {
            actual += c;
        }
    }
    cerrar();
    return segmentos;
}

std::vector<std::string> palabras_de_comando(std::string_view segmento) {
    std::vector<std::string> palabras;
    for (std::string_view p : partir_en_blancos(segmento)) palabras.push_back(minusculas_texto(sin_comillas_externas(p)));
    return palabras;
}

bool ip_cambia(const std::vector<std::string>& a) {
    return alguno_en(a, {"add", "del", "set", "flush", "delete", "change", "replace"});
}
bool netsh_cambia(const std::vector<std::string>& a) { return alguno_en(a, {"delete", "reset", "set", "add"}); }
bool wmic_cambia(const std::vector<std::string>& a) { return alguno_en(a, {"set", "delete", "create", "call"}); }
bool wmic_consulta(const std::vector<std::string>& a) { return alguno_en(a, {"get", "list"}); }
bool ipconfig_solo_consulta(const std::vector<std::string>& a) {
    return std::all_of(a.begin(), a.end(), [](const std::string& x) {
        return esta({"/?", "/all", "/displaydns", "/allcompartments"}, x);
    });
}
bool arp_solo_consulta(const std::vector<std::string>& a) { return primero_en(a, {"-a"}); }

bool comando_solo_lectura(const std::vector<std::string>& segmentos, bool unix) {
    for (const auto& s : segmentos) {
        auto palabras = palabras_de_comando(s);
        if (palabras.empty()) return false;
        const std::string orden = normalizar_orden(palabras[0]);
        const Palabras args(palabras.begin() + 1, palabras.end());
        if (!(unix ? segmento_unix(orden, args) : segmento_windows(orden, args))) return false;
    }
    return true;
}

bool corre_sin_aprobacion(const PeticionHerramienta& peticion, bool unix) {
    if (peticion.es_captura) return false;
    const std::string_view t = recortar(peticion.comando);
    if (t.empty() || t.size() > LARGO_MAXIMO_AUTOMATICO) return false;
    std::string sin_errores;
    for (size_t i = 0; i < t.size();) {
        if (t.substr(i, 4) == "2>&1") {
            i += 4;
        } else {
            sin_errores += t[i++];
        }
    }
    if (sin_errores.find('>') != std::string::npos) return false;
    if (t.find('`') != std::string_view::npos || t.find("$(") != std::string_view::npos ||
        t.find('{') != std::string_view::npos || t.find('<') != std::string_view::npos)
        return false;
    const std::string bajas = minusculas_texto(t);
    for (std::string_view f : FRAGMENTOS_PROHIBIDOS)
        if (bajas.find(f) != std::string::npos) return false;
    const auto segmentos = partir_comando(t);
    if (segmentos.empty() || !comando_solo_lectura(segmentos, unix)) return false;
    return reglas_de_la_concha(t, segmentos, unix);
}

}  // namespace brinvel

#include "asistente/lectura.hpp"

#include "asistente/lectura_piezas.hpp"
#include "asistente/secretos.hpp"
#include "base/texto.hpp"

namespace brinvel {

using namespace lectura;

namespace {

constexpr std::string_view FRAGMENTOS_PROHIBIDOS[] = {"invoke-expression",
                                                      "iex ",
                                                      "start-process",
                                                      "-encodedcommand",
                                                      "invoke-webrequest",
                                                      "iwr ",
                                                      "curl ",
                                                      "wget ",
                                                      "invoke-restmethod",
                                                      "sudo ",
                                                      " -delete",
                                                      "-exec",
                                                      "xargs"};

constexpr std::string_view ARGUMENTOS_VETADOS[] = {"up",     "add",    "del",     "set",     "down",
                                                   "delete", "modify", "connect", "-delete", "disconnect"};

constexpr std::string_view COMANDOS_UNIX[] = {"ls",       "df",         "ps",         "id",         "wc",
                                              "du",       "ss",         "cat",        "dig",        "pwd",
                                              "top",      "free",       "date",       "head",       "tail",
                                              "grep",     "sort",       "uniq",       "ping",       "host",
                                              "echo",     "file",       "stat",       "lsof",       "find",
                                              "uname",    "lsblk",      "lscpu",      "lsusb",      "lspci",
                                              "which",    "dmesg",      "nmcli",      "uptime",     "whoami",
                                              "netstat",  "sw_vers",    "vm_stat",    "hostname",   "nslookup",
                                              "ifconfig", "journalctl", "traceroute", "resolvectl", "system_profiler"};

constexpr std::string_view COMANDOS_WINDOWS[] = {"ft",
                                                 "fl",
                                                 "ls",
                                                 "dir",
                                                 "cat",
                                                 "ver",
                                                 "sort",
                                                 "type",
                                                 "echo",
                                                 "ping",
                                                 "where",
                                                 "query",
                                                 "quser",
                                                 "select",
                                                 "whoami",
                                                 "getmac",
                                                 "nltest",
                                                 "measure",
                                                 "netstat",
                                                 "findstr",
                                                 "tracert",
                                                 "hostname",
                                                 "nslookup",
                                                 "tasklist",
                                                 "gpresult",
                                                 "pathping",
                                                 "out-string",
                                                 "systeminfo",
                                                 "sort-object",
                                                 "format-list",
                                                 "driverquery",
                                                 "where-object",
                                                 "format-table",
                                                 "group-object",
                                                 "write-output",
                                                 "select-object",
                                                 "select-string",
                                                 "measure-object",
                                                 "test-connection",
                                                 "resolve-dnsname",
                                                 "test-netconnection"};

bool segmento_unix(const std::string& orden, const Palabras& args) {
    if (orden == "ip")
        return primero_en(args, {"a", "r", "-c", "-4", "-6", "-br", "addr", "link", "route", "address"}) &&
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
// Inside single quotes all three are plain text.
bool comillas_sin_efecto(std::string_view t) {
    char comilla = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (comilla == '\'') {
            if (c == '\'') comilla = 0;
        } else if (comilla == '"') {
            if (c == '"') {
                comilla = 0;
            } else if (c == '$' || c == '\\') {
                return false;
            }
        } else if (es_comilla(c)) {
            comilla = c;
        } else if (c == '$' || c == '\\') {
            return false;
        } else if (c == '#' && (i == 0 || es_blanco_de_la_concha(t[i - 1]) ||
                                esta({";", "|", "&", "(", ")"}, t.substr(i - 1, 1)))) {
            return false;
        }
    }
    return true;
}

// PowerShell runs what a parenthesis holds; inside quotes it is text
// ("C:\Program Files (x86)"), since "$(" never passes the text tests.
bool parentesis_sin_comillas(std::string_view t) {
    char comilla = 0;
    for (char c : t) {
        if (comilla) {
            if (c == comilla) comilla = 0;
        } else if (es_comilla(c)) {
            comilla = c;
        } else if (c == '(' || c == ')') {
            return true;
        }
    }
    return false;
}

// A pipeline that feeds found files to a reader reads every file the
// search reaches, secret stores included.
bool lee_lo_que_encuentra(const std::vector<std::string>& segmentos) {
    bool lista = false;
    for (const auto& s : segmentos) {
        const auto p = palabras_de_comando(s);
        if (p.empty()) continue;
        const std::string orden = normalizar_orden(p[0]);
        if (lista && esta({"select-string", "sls", "get-content", "gc", "cat", "type"}, orden)) return true;
        if (esta({"get-childitem", "gci", "ls", "dir", "get-item", "gi"}, orden)) lista = true;
    }
    return false;
}

bool reglas_de_la_concha(std::string_view t, const std::vector<std::string>& segmentos, bool unix) {
    if (sin_redireccion_de_errores(t).find('>') != std::string::npos) return false;
    if (tiene_ampersand_suelto(t)) return false;
    if (unix) {
        if (!comillas_sin_efecto(t)) return false;
        return std::all_of(segmentos.begin(), segmentos.end(),
                           [](const std::string& s) { return segmento_unix_inocuo(s); });
    }
    if (t.find('#') != std::string_view::npos || parentesis_sin_comillas(t)) return false;
    if (lee_lo_que_encuentra(segmentos)) return false;
    return std::all_of(segmentos.begin(), segmentos.end(),
                       [](const std::string& s) { return segmento_windows_inocuo(s); });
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
    for (std::string_view p : partir_en_blancos(segmento))
        palabras.push_back(minusculas_texto(sin_comillas_externas(p)));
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

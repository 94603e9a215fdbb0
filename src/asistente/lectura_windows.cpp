// The Windows half of the read-only gate: switches and PowerShell
// parameters judged by each tool's row (opciones.hpp), and the paths a
// tool opens judged by what it does with them (secretos.hpp).
#include "asistente/lectura_piezas.hpp"
#include "asistente/opciones.hpp"
#include "asistente/secretos.hpp"
#include "base/texto.hpp"

#include <optional>

namespace brinvel::lectura {

namespace {

// PowerShell takes the en dash, the em dash and the horizontal bar
// (U+2013, U+2014, U+2015) as a parameter's dash.
constexpr std::string_view GUIONES[] = {"\u2013", "\u2014", "\u2015"};

std::string con_guion(std::string palabra) {
    for (std::string_view g : GUIONES)
        if (palabra.starts_with(g)) return "-" + palabra.substr(g.size());
    return palabra;
}

// The words PowerShell makes of a segment: split at unquoted blanks,
// quotes removed, lower-cased, any dash spelled '-'. (Backticks and
// subexpressions never reach here: the text tests refuse them.)
Palabras palabras_windows(std::string_view segmento) {
    Palabras r = palabras_entre_comillas(segmento, [](std::string_view c) { return partir_en_blancos(c).empty(); });
    for (auto& p : r) p = con_guion(minusculas_texto(p));
    return r;
}

// A non-empty `n` that begins a word of `nombres`: PowerShell takes any
// unambiguous prefix of a parameter, and sort.exe "/ou" for "/output".
bool prefijo_de_alguno(std::string_view n, std::string_view nombres) {
    while (!n.empty() && !nombres.empty()) {
        const size_t fin = std::min(nombres.find(' '), nombres.size());
        if (nombres.substr(0, fin).starts_with(n)) return true;
        nombres.remove_prefix(std::min(fin + 1, nombres.size()));
    }
    return false;
}

// A vetoed parameter named in full or by a prefix; a prefix that is itself
// a common parameter's full name is that parameter.
bool parametro_vetado(std::string_view n, std::string_view vetados) {
    if (en_lista(vetados, n)) return true;
    return !parametro_exacto_comun(n) && prefijo_de_alguno(n, vetados);
}

// A console switch's name: "/s", "-s", "/server:x" give "s", "s", "server".
std::optional<std::string_view> interruptor(std::string_view a) {
    if (a.size() < 2 || (a[0] != '/' && a[0] != '-')) return std::nullopt;
    a.remove_prefix(1);
    return a.substr(0, a.find(':'));
}

std::string_view valor_tras_dos_puntos(std::string_view a) {
    const size_t i = a.find(':');
    return i == std::string_view::npos ? std::string_view{} : a.substr(i + 1);
}

bool es_palabra_simple(std::string_view x) {
    return !x.empty() &&
           std::all_of(x.begin(), x.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// Each path of a comma-separated list (PowerShell's arrays).
bool rutas_legibles(std::string_view lista, UsoRuta uso) {
    size_t i = 0;
    while (i <= lista.size()) {
        const size_t f = std::min(lista.find(',', i), lista.size());
        if (!ruta_windows_legible(lista.substr(i, f - i), uso)) return false;
        i = f + 1;
    }
    return true;
}

// netsh: context words, then "show"; "key=clear" prints Wi-Fi keys.
bool netsh_consulta(const Palabras& a) {
    const auto show = std::find(a.begin(), a.end(), "show");
    if (show == a.end() || !std::all_of(a.begin(), show, [](const std::string& x) { return es_palabra_simple(x); }))
        return false;
    return std::none_of(a.begin(), a.end(), [](const std::string& x) { return verbo_de_netsh(x) || x == "key=clear"; });
}

// findstr: switches "/x" or "-x", several letters in one ("/si"), a value
// after ':' for the last letter (/c:, /g:, /d:, /a:). The first operand is
// the search string unless /c: or /g: gave one; the rest name the files
// read, and with /s every file under the folder each names. /f: reads the
// files a list names, which the gate does not see.
bool findstr_consulta(const Palabras& a) {
    constexpr std::string_view BANDERAS = "belrixvnmop?";
    bool recorre = false;
    bool patron = false;
    Palabras archivos;
    Palabras carpetas;
    for (const auto& x : a) {
        const auto n = interruptor(x);
        if (!n) {
            if (patron) {
                archivos.push_back(x);
            } else {
                patron = true;
            }
            continue;
        }
        if (*n == "offline" || *n == "off") continue;
        const std::string_view valor = valor_tras_dos_puntos(x);
        const bool con_valor = x.find(':') != std::string::npos;
        for (size_t j = 0; j < n->size(); ++j) {
            const char c = (*n)[j];
            const bool ultima = j + 1 == n->size();
            if (c == 's') {
                recorre = true;
            } else if (BANDERAS.find(c) == std::string_view::npos) {
                if (!ultima || !con_valor) return false;
                if (c == 'c') {
                    patron = true;
                } else if (c == 'g') {
                    patron = true;
                    if (!ruta_windows_legible(valor, UsoRuta::LEIDA)) return false;
                } else if (c == 'd') {
                    size_t i = 0;
                    while (i <= valor.size()) {
                        const size_t f = std::min(valor.find_first_of(";,", i), valor.size());
                        if (f > i) carpetas.emplace_back(valor.substr(i, f - i));
                        i = f + 1;
                    }
                } else if (c != 'a') {
                    return false;
                }
            } else if (ultima && con_valor) {
                return false;
            }
        }
    }
    const UsoRuta uso = recorre ? UsoRuta::RECORRIDA : UsoRuta::LEIDA;
    for (const auto& d : carpetas)
        if (!ruta_windows_legible(recorre ? d : d + "\\*", uso)) return false;
    for (const auto& f : archivos) {
        if (!ruta_windows_legible(f, UsoRuta::LEIDA)) return false;
        if (!recorre) continue;
        const size_t barra = f.find_last_of("\\/");
        const std::string carpeta = barra == std::string::npos ? "" : f.substr(0, barra + 1);
        if (!ruta_windows_legible(carpeta.empty() ? "." : carpeta, UsoRuta::RECORRIDA)) return false;
    }
    return true;
}

// -Recurse (or any prefix of it PowerShell would take).
bool recursivo(const Palabras& a) {
    return std::any_of(a.begin(), a.end(), [](const std::string& x) {
        if (!x.starts_with('-') || x.size() < 3) return false;
        const std::string_view n = std::string_view(x).substr(1, x.find(':') - 1);
        return std::string_view("recurse").starts_with(n);
    });
}

// A cmdlet's words: parameters by the row's veto, the cmdlet's own and its
// path parameters; the other words by what the cmdlet does with them.
bool parametros_inocuos(const HerramientaWindows& h, std::string_view orden, const Palabras& a) {
    const std::string_view propios = orden.starts_with("get-") ? vetados_propios_del_cmdlet(orden) : "";
    ArgumentosWindows tipo = orden.starts_with("get-") ? argumentos_del_cmdlet(orden) : h.argumentos;
    UsoRuta uso = tipo == ArgumentosWindows::LEIDOS ? UsoRuta::LEIDA : UsoRuta::LISTADA;
    if (tipo == ArgumentosWindows::LISTADOS && recursivo(a)) uso = UsoRuta::LISTADA_RECURSIVA;
    bool valor_de_ruta = false;
    for (const auto& x : a) {
        if (x.size() > 1 && x[0] == '-') {
            const std::string_view n = std::string_view(x).substr(1, x.find(':') - 1);
            if (parametro_vetado(n, h.vetados) || (!propios.empty() && parametro_vetado(n, propios))) return false;
            const bool de_ruta = parametro_de_ruta(n);
            const std::string_view valor = valor_tras_dos_puntos(x);
            if (!valor.empty() && (de_ruta || tipo != ArgumentosWindows::NOMBRES) &&
                !rutas_legibles(valor, de_ruta && tipo == ArgumentosWindows::NOMBRES ? UsoRuta::LEIDA : uso))
                return false;
            valor_de_ruta = de_ruta && valor.empty();
            continue;
        }
        if (valor_de_ruta || tipo != ArgumentosWindows::NOMBRES) {
            if (!rutas_legibles(x, tipo == ArgumentosWindows::NOMBRES ? UsoRuta::LEIDA : uso)) return false;
        }
        valor_de_ruta = false;
    }
    return true;
}

// "-Properties *" of a directory cmdlet returns every attribute the user
// may read, stored LAPS and BitLocker passwords included.
bool todas_las_propiedades(std::string_view orden, const Palabras& a) {
    if (!orden.starts_with("get-ad")) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string& x = a[i];
        if (!x.starts_with('-')) continue;
        const std::string_view n = std::string_view(x).substr(1, x.find(':') - 1);
        if (n.size() < 2 || !std::string_view("properties").starts_with(n)) continue;
        std::string_view valor = valor_tras_dos_puntos(x);
        if (valor.empty() && i + 1 < a.size()) valor = a[i + 1];
        if (valor.find_first_of("*?[") != std::string_view::npos) return true;
    }
    return false;
}

// Arguments lower-cased, judged by the tool's row.
bool argumentos_windows_inocuos(const HerramientaWindows& h, std::string_view orden, const Palabras& a) {
    if (orden == "findstr") return findstr_consulta(a);
    if (h.parametros) return !todas_las_propiedades(orden, a) && parametros_inocuos(h, orden, a);
    const UsoRuta uso = h.argumentos == ArgumentosWindows::LEIDOS ? UsoRuta::LEIDA : UsoRuta::LISTADA;
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string& x = a[i];
        const auto n = interruptor(x);
        if (!n) {
            if (orden == "nltest") return false;                      // it takes switches only
            if (orden == "wmic" && x == "environment") return false;  // the stored environment
            if (h.argumentos != ArgumentosWindows::NOMBRES && !ruta_windows_legible(x, uso)) return false;
            continue;
        }
        if (orden == "powercfg" && i > 0) return false;  // the table checked the first; it acts on one
        if (h.sin_interruptores || prefijo_de_alguno(*n, h.vetados)) return false;
        if (!h.permitidos.empty() && !en_lista(h.permitidos, *n)) return false;
        if (orden == "wmic" && *n == "format" && !formato_de_wmic(valor_tras_dos_puntos(x))) return false;
    }
    if (orden == "nltest") return !a.empty();
    if (orden == "netsh") return netsh_consulta(a);
    return true;
}

}  // namespace

bool segmento_windows_inocuo(std::string_view segmento) {
    const Palabras w = palabras_windows(segmento);
    if (w.empty()) return false;
    const std::string& crudo = w[0];
    const std::string orden = normalizar_orden(crudo);
    const Palabras a(w.begin() + 1, w.end());
    if (!std::all_of(a.begin(), a.end(), [](const std::string& x) { return argumento_windows_seguro(x); }))
        return false;
    const HerramientaWindows* h = herramienta_windows(orden);
    if (!h) return false;
    if (orden.starts_with("get-")) {
        // A cmdlet's name is letters, digits and '-': ".\get-x.bat" or
        // "get-x.ps1" is a script of the working folder.
        if (crudo != orden || cmdlet_vetado(orden)) return false;
        if (!std::all_of(orden.begin(), orden.end(),
                         [](char c) { return es_palabra_simple(std::string_view(&c, 1)) || c == '-'; }))
            return false;
    }
    return argumentos_windows_inocuos(*h, orden, a);
}

}  // namespace brinvel::lectura

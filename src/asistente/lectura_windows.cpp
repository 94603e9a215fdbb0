// The Windows half of the read-only gate: switches and PowerShell
// parameters judged by each tool's row (opciones.hpp).
#include "asistente/lectura_piezas.hpp"
#include "asistente/opciones.hpp"
#include "asistente/secretos.hpp"
#include "base/texto.hpp"

#include <optional>

namespace brinvel::lectura {

namespace {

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

// "-Name" or "-Name:value" naming a parameter of `nombres`.
bool parametro_de(std::string_view a, std::string_view nombres) {
    if (!a.starts_with('-')) return false;
    const std::string_view n = a.substr(1);
    return prefijo_de_alguno(n.substr(0, n.find(':')), nombres);
}

// A console switch's name: "/s", "-s", "/server:x" give "s", "s", "server".
std::optional<std::string_view> interruptor(std::string_view a) {
    if (a.size() < 2 || (a[0] != '/' && a[0] != '-')) return std::nullopt;
    a.remove_prefix(1);
    return a.substr(0, a.find(':'));
}

bool es_palabra_simple(std::string_view x) {
    return !x.empty() &&
           std::all_of(x.begin(), x.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// netsh: context words, then "show"; "key=clear" prints Wi-Fi keys.
bool netsh_consulta(const Palabras& a) {
    const auto show = std::find(a.begin(), a.end(), "show");
    if (show == a.end() || !std::all_of(a.begin(), show, [](const std::string& x) { return es_palabra_simple(x); }))
        return false;
    return std::none_of(a.begin(), a.end(), [](const std::string& x) { return verbo_de_netsh(x) || x == "key=clear"; });
}

// Arguments lower-cased, judged by the tool's row.
bool argumentos_windows_inocuos(const HerramientaWindows& h, std::string_view orden, const Palabras& a) {
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string& x = a[i];
        if (h.parametros) {
            if (parametro_de(x, h.vetados)) return false;
            continue;
        }
        const auto n = interruptor(x);
        if (!n) {
            if (orden == "nltest") return false;  // it takes switches only
            continue;
        }
        if (orden == "powercfg" && i > 0) return false;  // the table checked the first; it acts on one
        if (h.sin_interruptores || prefijo_de_alguno(*n, h.vetados)) return false;
        if (!h.permitidos.empty() && !en_lista(h.permitidos, *n)) return false;
        const std::string_view valor = std::string_view(x).substr(std::min(x.size(), x.find(':') + 1));
        if (orden == "wmic" && *n == "format" && !formato_de_wmic(valor)) return false;
    }
    if (orden == "nltest") return !a.empty();
    if (orden == "netsh") return netsh_consulta(a);
    return true;
}

}  // namespace

bool segmento_windows_inocuo(std::string_view segmento) {
    const auto piezas = partir_en_blancos(segmento);
    if (piezas.empty()) return false;
    const std::string crudo = minusculas_texto(sin_comillas_externas(piezas[0]));
    const std::string orden = normalizar_orden(crudo);
    Palabras a;
    for (size_t i = 1; i < piezas.size(); ++i) a.push_back(minusculas_texto(sin_comillas_externas(piezas[i])));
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

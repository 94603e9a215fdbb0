#include "asistente/secretos.hpp"

#include "base/texto.hpp"

#include <algorithm>
#include <fnmatch.h>
#include <string>
#include <vector>

namespace brinvel {

namespace {

// The secret stores, in one place. Every automatic result is sent to the
// language model's provider, so reading any of these without the
// technician's approval would hand a third party keys (SSH, GnuPG, cloud
// and cluster credentials, this program's own device and API keys),
// password hashes, stored Wi-Fi and VPN passwords, keyrings, password
// managers, browser profiles (cookies and saved passwords) or shell
// histories (passwords typed on command lines).
//
// A path component with one of these names is secret wherever it stands:
// the working folder and the user are not known to the gate.
constexpr std::string_view NOMBRES_SECRETOS[] = {
    ".ssh", ".gnupg", ".aws", ".azure", "gcloud", ".kube", ".docker", ".password-store", "keyrings", "Keychains",
    ".netrc", ".pgpass", ".git-credentials", ".mozilla", "shadow", "gshadow", "shadow-", "gshadow-",
    "system-connections", "iwd", "wpa_supplicant", "wpa_supplicant.conf", "brinvel", "com.dalvaro.brinvel", "id_rsa",
    "id_dsa", "id_ecdsa", "id_ed25519", "environ", ".bash_history", ".zsh_history"};
// Names written as patterns, and one name each that a glob is tried against.
constexpr std::string_view PATRONES_SECRETOS[] = {"ssh_host_*_key", "*.key", "*.kdbx"};
constexpr std::string_view MUESTRAS_DE_PATRONES[] = {"ssh_host_ed25519_key", "equipo.key", "claves.kdbx"};
// Folders that are secret only as part of a longer path (a bare "chrome"
// is as often a process name): browser profiles and the Windows stores of
// credentials, DPAPI keys and registry hives.
constexpr std::string_view CARPETAS_SECRETAS[] = {
    "google-chrome", "chromium", "Chrome", "BraveSoftware", "microsoft-edge", "Edge", "Firefox", "Safari", "Cookies",
    "Credentials", "Protect", "Vault", "SAM", "SECURITY"};
// Where the stores sit ("~" is any home folder, "*" any one name): a read
// of everything under one of their parents would reach them.
constexpr std::string_view RUTAS_SECRETAS[] = {
    "/etc/shadow", "/etc/gshadow", "/etc/ssh/ssh_host_ed25519_key", "/etc/NetworkManager/system-connections",
    "/etc/wpa_supplicant", "/etc/ssl/private", "/var/lib/iwd", "/var/lib/NetworkManager", "/Library/Keychains",
    "/tmp/brinvel", "~/.ssh", "~/.gnupg", "~/.aws", "~/.config/gcloud", "~/.config/google-chrome",
    "~/.local/share/keyrings", "~/.local/share/brinvel", "~/.mozilla", "~/.netrc", "~/Library/Keychains",
    "~/Library/Application Support/com.dalvaro.brinvel", "~/Library/Cookies"};
// Home folders, for the "~" of the list above.
constexpr std::string_view CASAS[] = {"/home/*", "/root", "/Users/*"};

// Kernel and device trees: opening a node there can act (a watchdog
// reboots, /proc/kmsg is consumed, a FIFO wakes its writer), so only the
// plain information files below are read there.
constexpr std::string_view RAICES_DE_DISPOSITIVOS[] = {"/dev", "/proc", "/sys", "/run", "/var/run", "/private/var/run"};
constexpr std::string_view PROC_GENERALES[] = {
    "cpuinfo", "meminfo", "loadavg", "uptime", "version", "mounts", "partitions", "swaps", "stat", "vmstat",
    "diskstats", "filesystems", "cmdline", "modules", "interrupts", "devices", "zoneinfo", "buddyinfo", "softirqs"};
constexpr std::string_view PROC_DE_PROCESO[] = {"status", "cmdline", "stat", "statm", "limits", "mounts", "mountinfo",
                                                "cgroup", "io", "maps", "comm", "oom_score", "wchan", "smaps_rollup"};
// sysfs files whose read reaches the hardware or consumes a trace.
constexpr std::string_view SYS_VETADOS[] = {"debug", "tracing", "config", "rom", "eeprom", "nvmem"};

using Componentes = std::vector<std::string>;

bool es_comodin(std::string_view c) { return c.find_first_of("*?[") != std::string_view::npos; }

bool fn(std::string_view patron, std::string_view nombre, int banderas) {
    return ::fnmatch(std::string(patron).c_str(), std::string(nombre).c_str(), banderas | FNM_CASEFOLD) == 0;
}

// `dato` from the lists above (may hold "*"), `c` from the command (may be a
// glob, which does not match a leading '.'). Case is ignored: macOS and
// Windows file systems do.
bool coincide(std::string_view dato, std::string_view c) {
    if (es_comodin(c)) return es_comodin(dato) || fn(c, dato, FNM_PERIOD);
    if (es_comodin(dato)) return fn(dato, c, 0);
    return minusculas_texto(dato) == minusculas_texto(c);
}

template <size_t N>
bool alguno_coincide(const std::string_view (&lista)[N], std::string_view c) {
    return std::any_of(std::begin(lista), std::end(lista), [&](std::string_view d) { return coincide(d, c); });
}

bool nombre_secreto(std::string_view c) {
    if (alguno_coincide(NOMBRES_SECRETOS, c)) return true;
    if (es_comodin(c)) return alguno_coincide(MUESTRAS_DE_PATRONES, c);
    return std::any_of(std::begin(PATRONES_SECRETOS), std::end(PATRONES_SECRETOS),
                       [&](std::string_view p) { return fn(p, c, 0); });
}

// "/a/b" → {"/", "a", "b"}; "~/a" → {"~", "a"}; the anchor comes first.
Componentes componentes(std::string_view ruta, std::string_view separadores = "/") {
    Componentes r;
    size_t i = 0;
    while (i <= ruta.size()) {
        const size_t f = std::min(ruta.find_first_of(separadores, i), ruta.size());
        std::string_view c = ruta.substr(i, f - i);
        if (!c.empty() && c != ".") r.emplace_back(c);
        i = f + 1;
    }
    return r;
}

Componentes anclada(std::string_view ancla, std::string_view ruta) {
    Componentes c{std::string(ancla)};
    for (auto& x : componentes(ruta)) c.push_back(std::move(x));
    return c;
}

// A path of the lists above in the forms it takes: "~/x" in every home.
std::vector<Componentes> formas_de_ruta(std::string_view ruta) {
    if (!ruta.starts_with("~/")) return {anclada("/", ruta)};
    std::vector<Componentes> r{anclada("~", ruta.substr(2))};
    for (std::string_view casa : CASAS) {
        Componentes c = anclada("/", casa);
        for (auto& x : componentes(ruta.substr(2))) c.push_back(std::move(x));
        r.push_back(std::move(c));
    }
    return r;
}

// Where a command's path may point: its own anchor, or for a relative path
// (or one that climbs with "..") the root and the home folder, since the
// working folder is not known.
std::vector<Componentes> candidatas(std::string_view ruta) {
    std::string_view ancla;
    if (ruta.starts_with('/')) {
        ancla = "/";
    } else if (ruta.starts_with('~')) {
        ancla = "~";
        const size_t barra = ruta.find('/');
        ruta = barra == std::string_view::npos ? std::string_view{} : ruta.substr(barra);
    }
    Componentes cola;
    for (auto& c : componentes(ruta)) {
        if (c == "..") {
            cola.clear();
            ancla = "";
        } else {
            cola.push_back(c);
        }
    }
    std::vector<Componentes> r;
    for (std::string_view a : {std::string_view("/"), std::string_view("~")}) {
        if (!ancla.empty() && ancla != a) continue;
        Componentes c{std::string(a)};
        c.insert(c.end(), cola.begin(), cola.end());
        r.push_back(std::move(c));
    }
    return r;
}

// True when `base` names `ruta` or a folder above it.
bool contiene(const Componentes& base, const Componentes& ruta) {
    if (base.size() > ruta.size()) return false;
    for (size_t i = 0; i < base.size(); ++i)
        if (i == 0 ? base[0] != ruta[0] : !coincide(base[i], ruta[i])) return false;
    return true;
}

// `contiene` with the command's components (which may be globs) as the base.
bool esta_encima(const Componentes& ruta, const Componentes& dato) {
    if (ruta.size() > dato.size()) return false;
    for (size_t i = 0; i < ruta.size(); ++i)
        if (i == 0 ? ruta[0] != dato[0] : !coincide(dato[i], ruta[i])) return false;
    return true;
}

bool solo_digitos(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A file of /proc or /sys that is plain information.
bool archivo_de_informacion(const Componentes& c) {
    if (std::any_of(c.begin(), c.end(), [](const std::string& x) { return es_comodin(x); })) return false;
    if (c.size() < 3) return false;
    if (c[1] == "proc") {
        if (c.size() == 3) return std::ranges::find(PROC_GENERALES, c[2]) != std::end(PROC_GENERALES);
        if (c[2] == "net") return c.size() == 4;
        if (c[2] == "sys") return true;
        return c.size() == 4 && (solo_digitos(c[2]) || c[2] == "self") &&
               std::ranges::find(PROC_DE_PROCESO, c[3]) != std::end(PROC_DE_PROCESO);
    }
    if (c[1] == "sys")
        return std::none_of(c.begin(), c.end(), [](const std::string& x) {
            return std::ranges::find(SYS_VETADOS, x) != std::end(SYS_VETADOS) || x.starts_with("resource");
        });
    return false;
}

bool candidata_legible(const Componentes& c, bool recorre) {
    if (std::any_of(c.begin() + 1, c.end(), [](const std::string& x) { return nombre_secreto(x); })) return false;
    if (std::any_of(c.begin() + 1, c.end(), [](const std::string& x) { return alguno_coincide(CARPETAS_SECRETAS, x); }))
        return false;
    for (std::string_view r : RUTAS_SECRETAS)
        for (const auto& forma : formas_de_ruta(r))
            if (contiene(forma, c) || (recorre && esta_encima(c, forma))) return false;
    for (std::string_view r : RAICES_DE_DISPOSITIVOS) {
        const Componentes raiz = formas_de_ruta(r).front();
        if (recorre && esta_encima(c, raiz)) return false;
        if (contiene(raiz, c) && (recorre || !archivo_de_informacion(c))) return false;
    }
    return true;
}

}  // namespace

bool ruta_legible(std::string_view ruta, bool recorre) {
    for (const auto& c : candidatas(ruta))
        if (!candidata_legible(c, recorre)) return false;
    return true;
}

bool argumento_windows_seguro(std::string_view a) {
    if (a.find("\\\\") != std::string_view::npos || a.starts_with("//")) return false;
    const Componentes c = componentes(a, "\\/:=,;");
    for (const auto& x : c) {
        if (nombre_secreto(x)) return false;
        if (c.size() > 1 && alguno_coincide(CARPETAS_SECRETAS, x)) return false;
        // Reserved device names open the device whatever the folder or extension.
        const std::string base = minusculas_texto(std::string_view(x).substr(0, x.find('.')));
        if (base == "con" || base == "prn" || base == "aux" || base == "nul" || base == "conin$" || base == "conout$")
            return false;
        const bool puerto = base.starts_with("com") || base.starts_with("lpt");
        if (base.size() == 4 && puerto && base[3] >= '0' && base[3] <= '9') return false;
    }
    return true;
}

}  // namespace brinvel

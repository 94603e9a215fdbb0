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
// technician's approval would hand a third party private keys (SSH, TLS,
// Kerberos, GnuPG), cloud and cluster credentials, this program's own
// device and API keys, password hashes, stored Wi-Fi, VPN and database
// passwords, Bluetooth link keys, keyrings, password managers, browser
// profiles (cookies and saved passwords), environment dumps or command
// histories (passwords typed on command lines and in database clients).
//
// Names are secret wherever they stand, since the working folder and the
// user are not known to the gate; paths only where they are. In the lists
// '*' and '?' are wildcards, "~" is any home folder and, on Windows, "**"
// any folders before the rest.

// Folders, at any depth. A command's wildcard matches them only when it
// could match their leading dot.
constexpr std::string_view CARPETAS_UNIX[] = {".ssh",
                                              ".gnupg",
                                              ".aws",
                                              ".azure",
                                              ".kube",
                                              ".docker",
                                              ".password-store",
                                              ".mozilla",
                                              ".thunderbird",
                                              ".cert",
                                              "system-connections",
                                              "brinvel",
                                              "com.dalvaro.brinvel"};
// Files, as the last name of a path; a wildcard there may match them.
constexpr std::string_view ARCHIVOS_UNIX[] = {"id_rsa",
                                              "id_dsa",
                                              "id_ecdsa",
                                              "id_ed25519",
                                              "id_ecdsa_sk",
                                              "id_ed25519_sk",
                                              "ssh_host_*_key",
                                              "*.key",
                                              "*.kdbx",
                                              "*.keytab",
                                              "*.ovpn",
                                              "*.p12",
                                              "*.pfx",
                                              "*.ppk",
                                              "*.jks",
                                              "*.keystore",
                                              "krb5cc_*",
                                              ".netrc",
                                              ".pgpass",
                                              ".my.cnf",
                                              ".mylogin.cnf",
                                              ".odbc.ini",
                                              ".git-credentials",
                                              ".vault-token",
                                              ".npmrc",
                                              ".pypirc",
                                              ".s3cfg",
                                              ".boto",
                                              ".smbcredentials",
                                              ".smbcred",
                                              ".fetchmailrc",
                                              ".msmtprc",
                                              ".env",
                                              ".env.*",
                                              ".envrc",
                                              ".bash_history",
                                              ".zsh_history",
                                              ".zhistory",
                                              ".sh_history",
                                              ".history",
                                              ".histfile",
                                              ".mysql_history",
                                              ".psql_history",
                                              ".sqlite_history",
                                              ".python_history",
                                              ".node_repl_history",
                                              ".lesshst",
                                              ".viminfo",
                                              ".rediscli_history",
                                              ".dbshell",
                                              "fish_history",
                                              "repl_history.jl",
                                              ".*hist*",
                                              "*_history",
                                              "*.history",
                                              "ConsoleHost_history.txt"};
// Files secret by their exact name wherever they stand; a wildcard finds
// them only at their place (RUTAS_UNIX), so "/var/log/*" is not taken for
// "shadow" nor "/opt/x/*.conf" for "wpa_supplicant.conf".
constexpr std::string_view LITERALES_UNIX[] = {"shadow",
                                               "gshadow",
                                               "shadow-",
                                               "gshadow-",
                                               "shadow~",
                                               "shadow.bak",
                                               "gshadow.bak",
                                               "opasswd",
                                               "master.passwd",
                                               "spwd.db",
                                               "environ",
                                               "my.cnf",
                                               "debian.cnf",
                                               "ipsec.secrets",
                                               "chap-secrets",
                                               "pap-secrets",
                                               "wpa_supplicant.conf"};
// Where the stores sit: the path or any folder above it.
constexpr std::string_view RUTAS_UNIX[] = {"/etc/shadow*",
                                           "/etc/gshadow*",
                                           "/var/backups/*shadow*",
                                           "/etc/security/opasswd",
                                           "/etc/master.passwd",
                                           "/etc/spwd.db",
                                           "/etc/ssh/ssh_host_*_key",
                                           "/etc/ssl/private",
                                           "/etc/pki/tls/private",
                                           "/etc/krb5.keytab",
                                           "/etc/NetworkManager/system-connections",
                                           "/etc/wpa_supplicant",
                                           "/etc/wireguard",
                                           "/etc/openvpn",
                                           "/etc/ipsec.secrets",
                                           "/etc/ipsec.d/private",
                                           "/etc/swanctl/private",
                                           "/etc/strongswan",
                                           "/etc/ppp/*-secrets",
                                           "/etc/vpnc",
                                           "/etc/mysql/debian.cnf",
                                           "/etc/mysql/my.cnf",
                                           "/etc/my.cnf",
                                           "/etc/odbc.ini",
                                           "/etc/wpa_supplicant.conf",
                                           "/etc/netplan",
                                           "/etc/samba/smbpasswd",
                                           "/var/lib/samba/private",
                                           "/etc/postfix/sasl_passwd*",
                                           "/etc/kubernetes/*.conf",
                                           "/etc/rancher/k3s/k3s.yaml",
                                           "/var/lib/iwd",
                                           "/var/lib/NetworkManager",
                                           "/var/lib/bluetooth",
                                           "/Library/Keychains",
                                           "/Library/Preferences/com.apple.Bluetooth.plist",
                                           "/tmp/brinvel",
                                           "/tmp/krb5cc_*",
                                           "/run/secrets",
                                           "/run/credentials",
                                           "/run/keys",
                                           "/run/user/*/keyring",
                                           "/run/user/*/gnupg",
                                           "/run/systemd/ask-password",
                                           "~/.ssh",
                                           "~/.gnupg",
                                           "~/.aws",
                                           "~/.config/gcloud",
                                           "~/.config/google-chrome*",
                                           "~/.config/chromium",
                                           "~/.config/BraveSoftware",
                                           "~/.config/microsoft-edge*",
                                           "~/.config/vivaldi*",
                                           "~/.config/opera*",
                                           "~/.var/app/*/config/google-chrome*",
                                           "~/.var/app/*/config/chromium",
                                           "~/snap/chromium/common/chromium",
                                           "~/.local/share/keyrings",
                                           "~/.local/share/brinvel",
                                           "~/.local/share/fish",
                                           "~/.ipython",
                                           "~/.mozilla",
                                           "~/.thunderbird",
                                           "~/.netrc",
                                           "~/.cert",
                                           "~/.config/gh/hosts.yml",
                                           "~/.config/git/credentials",
                                           "~/.config/rclone/rclone.conf",
                                           "~/.config/filezilla",
                                           "~/.terraform.d",
                                           "~/Library/Keychains",
                                           "~/Library/Application Support/com.dalvaro.brinvel",
                                           "~/Library/Application Support/Google/Chrome",
                                           "~/Library/Application Support/Firefox",
                                           "~/Library/Application Support/BraveSoftware",
                                           "~/Library/Application Support/Microsoft Edge",
                                           "~/Library/Safari",
                                           "~/Library/Cookies",
                                           "~/Library/Containers/com.apple.Safari",
                                           "~/Library/Thunderbird"};
// Home folders, for the "~" of the list above and of commands.
constexpr std::string_view CASAS_UNIX[] = {"/home/*", "/root", "/Users/*"};
// A ".pem" may hold a private key; these hold certificates only.
constexpr std::string_view CARPETAS_DE_CERTIFICADOS[] = {
    "/etc/ssl/certs",       "/usr/lib/ssl/certs", "/usr/share/ca-certificates", "/usr/local/share/ca-certificates",
    "/etc/ca-certificates", "/etc/pki/ca-trust",  "/etc/pki/tls/certs"};
constexpr std::string_view CERTIFICADOS[] = {"cert.pem",   "chain.pem",     "fullchain.pem",
                                             "cacert.pem", "ca-bundle.pem", "tls-ca-bundle.pem"};

// Kernel and device trees: opening a node there can act (a watchdog
// reboots, /proc/kmsg is consumed, a FIFO wakes its writer) or hand over
// memory, so these need approval; the rest of /proc, /sys and /run is
// plain information. A trailing '/' marks a folder (everything under it).
constexpr std::string_view PROC_VETADOS[] = {"/proc/kcore",         "/proc/kmsg",
                                             "/proc/kpage*",        "/proc/sysrq-trigger",
                                             "/proc/vmcore",        "/proc/*/environ",
                                             "/proc/*/mem",         "/proc/*/pagemap",
                                             "/proc/*/clear_refs",  "/proc/*/cwd/",
                                             "/proc/*/root/",       "/proc/*/fd/",
                                             "/proc/*/map_files/",  "/proc/*/task/*/environ",
                                             "/proc/*/task/*/mem",  "/proc/*/task/*/pagemap",
                                             "/proc/*/task/*/cwd/", "/proc/*/task/*/root/",
                                             "/proc/*/task/*/fd/",  "/proc/bus/pci/*/*"};
// sysfs: trace and debug interfaces, and files whose read reaches the
// hardware (option ROMs, EEPROMs, PCI configuration and resources).
constexpr std::string_view SYS_VETADOS[] = {"/sys/kernel/debug/", "/sys/kernel/tracing/", "/sys/kernel/security/"};
constexpr std::string_view SYS_CARPETAS_VETADAS[] = {"debug", "tracing"};
constexpr std::string_view SYS_ARCHIVOS_VETADOS[] = {"config",    "rom",   "eeprom",     "nvmem",
                                                     "resource*", "trace", "trace_pipe*"};
// /run: the pipes of init and of sessions and inhibitors.
constexpr std::string_view RUN_ARCHIVOS_VETADOS[] = {"initctl", "fifo", "*.fifo", "*.ref", "*.pipe", "dmeventd-*"};

// Windows: the same kinds of store, with the names of that system.
constexpr std::string_view CARPETAS_WINDOWS[] = {
    ".ssh", ".gnupg", ".aws", ".azure", ".kube", ".docker", "psreadline", "brinvel", "com.dalvaro.brinvel"};
constexpr std::string_view ARCHIVOS_WINDOWS[] = {"id_rsa",
                                                 "id_dsa",
                                                 "id_ecdsa",
                                                 "id_ed25519",
                                                 "ssh_host_*_key",
                                                 "*.key",
                                                 "*.pem",
                                                 "*.kdbx",
                                                 "*.keytab",
                                                 "*.ovpn",
                                                 "*.p12",
                                                 "*.pfx",
                                                 "*.ppk",
                                                 "*.jks",
                                                 "*.bek",
                                                 "*.conf.dpapi",
                                                 "krb5cc*",
                                                 ".netrc",
                                                 "_netrc",
                                                 ".git-credentials",
                                                 ".pgpass",
                                                 "pgpass.conf",
                                                 ".my.cnf",
                                                 ".mylogin.cnf",
                                                 "my.ini",
                                                 "my.cnf",
                                                 ".vault-token",
                                                 ".npmrc",
                                                 ".pypirc",
                                                 "unattend.xml",
                                                 "autounattend.xml",
                                                 "unattended.xml",
                                                 "sysprep.inf",
                                                 "sysprep.xml",
                                                 "ntds.dit",
                                                 "consolehost_history.txt",
                                                 ".bash_history",
                                                 ".python_history",
                                                 ".psql_history",
                                                 ".mysql_history",
                                                 ".sqlite_history",
                                                 ".lesshst",
                                                 ".*hist*",
                                                 "*_history",
                                                 "*_history.txt",
                                                 ".env",
                                                 ".env.*",
                                                 ".envrc",
                                                 "bitlocker recovery key*"};
constexpr std::string_view RUTAS_WINDOWS[] = {
    // Registry hives (SAM, LSA secrets, the autologon password of SOFTWARE)
    // and their copies, the directory database, machine private keys.
    "*:/windows/system32/config", "*:/windows/repair", "*:/windows/ntds", "*:/programdata/microsoft/crypto",
    "*:/programdata/microsoft/vault", "*:/programdata/microsoft/wlansvc", "*:/program files/wireguard/data",
    "*:/program files/openvpn/config",
    // Group Policy preferences kept on the machine may hold a password.
    "*:/programdata/microsoft/group policy/history", "**/policy/history",
    // The user's credentials, DPAPI keys, vaults, private keys, PowerShell
    // history and browser and mail profiles.
    "~/appdata/roaming/microsoft/credentials", "~/appdata/local/microsoft/credentials",
    "~/appdata/roaming/microsoft/protect", "~/appdata/local/microsoft/vault", "~/appdata/roaming/microsoft/crypto",
    "~/appdata/roaming/microsoft/windows/powershell/psreadline", "~/appdata/local/google/chrome",
    "~/appdata/local/chromium", "~/appdata/local/microsoft/edge", "~/appdata/local/bravesoftware",
    "~/appdata/local/vivaldi", "~/appdata/roaming/mozilla", "~/appdata/roaming/thunderbird",
    "~/appdata/roaming/opera software", "~/appdata/local/microsoft/windows/inetcookies",
    "~/appdata/roaming/microsoft/windows/cookies", "~/appdata/roaming/postgresql", "~/appdata/roaming/filezilla",
    "~/openvpn/config",
    // The registry: account and LSA hives, Bluetooth link keys, the
    // autologon password, the stored environment.
    "hklm:/sam", "hklm:/security", "hklm:/system/currentcontrolset/services/bthport/parameters/keys",
    "**/currentversion/winlogon", "hkcu:/environment", "**/manager/environment"};
constexpr std::string_view CASA_WINDOWS = "*:/users/*";
// Drives whose listing is their contents.
constexpr std::string_view DRIVES_DEL_REGISTRO[] = {"hklm:", "hkcu:", "hku:", "hkcr:", "hkcc:"};

// Attribute and value names whose read is a stored password or recovery
// key: LAPS and BitLocker in the directory, account passwords, autologon.
constexpr std::string_view PALABRAS_SECRETAS_WINDOWS[] = {"ms-mcs-admpwd",
                                                          "mslaps-password",
                                                          "mslaps-encryptedpassword",
                                                          "mslaps-encryptedpasswordhistory",
                                                          "mslaps-encrypteddsrmpassword",
                                                          "mslaps-encrypteddsrmpasswordhistory",
                                                          "msfve-recoverypassword",
                                                          "msfve-recoveryinformation",
                                                          "msfve-keypackage",
                                                          "unicodepwd",
                                                          "userpassword",
                                                          "defaultpassword",
                                                          "win32_environment"};

// --- Matching ----------------------------------------------------------------

bool es_comodin(std::string_view c) { return c.find_first_of("*?[") != std::string_view::npos; }

bool fn(std::string_view patron, std::string_view nombre, bool punto) {
    return ::fnmatch(std::string(patron).c_str(), std::string(nombre).c_str(),
                     (punto ? FNM_PERIOD : 0) | FNM_CASEFOLD) == 0;
}

// A name a pattern matches: each wildcard stands for "0" (a bracket for
// its first character).
std::string muestra(std::string_view patron) {
    std::string r;
    for (size_t i = 0; i < patron.size(); ++i) {
        const char c = patron[i];
        if (c == '*' || c == '?') {
            r += '0';
        } else if (c == '[') {
            size_t j = i + 1;
            if (j < patron.size() && (patron[j] == '!' || patron[j] == '^')) ++j;
            const size_t cierre = patron.find(']', j + 1);
            if (j >= patron.size() || cierre == std::string_view::npos) {
                r += c;
                continue;
            }
            r += patron[j];
            i = cierre;
        } else {
            r += c;
        }
    }
    return r;
}

// `dato` from the lists, `c` from the command; either may be a pattern.
// Case is ignored (macOS and Windows file systems do). With `punto` (sh)
// a command's wildcard does not match a leading '.'.
bool coincide(std::string_view dato, std::string_view c, bool punto) {
    const bool en_comando = es_comodin(c);
    const bool en_dato = es_comodin(dato);
    if (en_comando && en_dato) return fn(c, muestra(dato), punto) || fn(dato, muestra(c), false);
    if (en_comando) return fn(c, dato, punto);
    if (en_dato) return fn(dato, c, false);
    return minusculas_texto(dato) == minusculas_texto(c);
}

template <size_t N>
bool alguno_coincide(const std::string_view (&lista)[N], std::string_view c, bool punto) {
    return std::any_of(std::begin(lista), std::end(lista), [&](std::string_view d) { return coincide(d, c, punto); });
}

// A folder name of the lists: a wildcard reaches only those with a dot,
// and only where it could match the dot.
template <size_t N>
bool carpeta_secreta(const std::string_view (&lista)[N], std::string_view c, bool punto) {
    return std::any_of(std::begin(lista), std::end(lista), [&](std::string_view d) {
        return es_comodin(c) ? d.starts_with('.') && coincide(d, c, punto) : coincide(d, c, punto);
    });
}

// --- Paths, normalised on the text ---------------------------------------------

using Partes = std::vector<std::string>;

// partes[0] is the anchor ("/", a drive "c:" or "hklm:", or "**" for a
// list entry that may start anywhere). The parts before `propias` are an
// assumed working or home folder, not the command's own words.
struct Ruta {
    Partes partes;
    size_t propias = 1;
};

// Appends `resto`, resolving "." and ".." and repeated separators: ".."
// removes the part before it and stays at the anchor.
void agregar(Ruta& r, std::string_view resto, std::string_view separadores) {
    size_t i = 0;
    while (i <= resto.size()) {
        const size_t f = std::min(resto.find_first_of(separadores, i), resto.size());
        const std::string_view p = resto.substr(i, f - i);
        i = f + 1;
        if (p.empty() || p == ".") continue;
        if (p == "..") {
            if (r.partes.size() > 1) r.partes.pop_back();
            r.propias = std::min(r.propias, r.partes.size());
            continue;
        }
        r.partes.emplace_back(p);
    }
}

Ruta desde(std::string_view ancla, std::string_view base, std::string_view resto, std::string_view separadores) {
    Ruta r{{std::string(ancla)}};
    agregar(r, base, separadores);
    r.propias = r.partes.size();
    agregar(r, resto, separadores);
    return r;
}

bool igual(std::string_view a, std::string_view b) { return minusculas_texto(a) == minusculas_texto(b); }

// macOS reaches /etc, /var and /tmp through /private; /var/run is /run.
void sin_enlaces(Ruta& r) {
    auto quitar = [&](size_t i) {
        r.partes.erase(r.partes.begin() + static_cast<std::ptrdiff_t>(i));
        if (r.propias > i) --r.propias;
    };
    auto& p = r.partes;
    if (p.size() > 2 && igual(p[1], "private") && (igual(p[2], "etc") || igual(p[2], "var") || igual(p[2], "tmp")))
        quitar(1);
    if (p.size() > 2 && igual(p[1], "var") && igual(p[2], "run")) quitar(1);
}

// Where a command's path may point: its own anchor, or for a relative path
// the root and every home folder, since the working folder is not known.
std::vector<Ruta> candidatas_unix(std::string_view ruta) {
    std::vector<Ruta> r;
    if (ruta.starts_with('/')) {
        r.push_back(desde("/", "", ruta, "/"));
    } else if (ruta.starts_with('~')) {
        const size_t barra = ruta.find('/');
        const std::string_view resto = barra == std::string_view::npos ? std::string_view{} : ruta.substr(barra);
        for (std::string_view casa : CASAS_UNIX) r.push_back(desde("/", casa, resto, "/"));
    } else {
        r.push_back(desde("/", "", ruta, "/"));
        for (std::string_view casa : CASAS_UNIX) r.push_back(desde("/", casa, ruta, "/"));
    }
    for (auto& x : r) sin_enlaces(x);
    return r;
}

// A list entry in the forms it takes: "~/x" in every home.
std::vector<Partes> formas_unix(std::string_view dato) {
    if (!dato.starts_with("~/")) return {desde("/", "", dato, "/").partes};
    std::vector<Partes> r;
    for (std::string_view casa : CASAS_UNIX) r.push_back(desde("/", casa, dato.substr(1), "/").partes);
    return r;
}

// `dato` names `c` or a folder above it (with `exacto`, `c` itself).
bool contiene(const Partes& dato, const Partes& c, bool punto, bool exacto = false) {
    if (dato.size() > c.size() || (exacto && dato.size() != c.size())) return false;
    for (size_t i = 0; i < dato.size(); ++i)
        if (!coincide(dato[i], c[i], punto)) return false;
    return true;
}

// `c` names `dato` or a folder above it.
bool esta_encima(const Partes& c, const Partes& dato, bool punto) {
    if (c.size() > dato.size()) return false;
    for (size_t i = 0; i < c.size(); ++i)
        if (!coincide(dato[i], c[i], punto)) return false;
    return true;
}

// A list of kernel entries (a trailing '/' marks a folder) names `c`.
template <size_t N>
bool vetado_en(const std::string_view (&lista)[N], const Partes& c) {
    return std::any_of(std::begin(lista), std::end(lista), [&](std::string_view d) {
        const bool carpeta = d.ends_with('/');
        return contiene(desde("/", "", d, "/").partes, c, true, !carpeta);
    });
}

bool bajo(const Partes& c, std::string_view raiz) { return c.size() >= 2 && coincide(raiz, c[1], true); }

// Opening `c` under /dev, /proc, /sys or /run acts or hands over memory.
bool nodo_que_actua(const Partes& c, bool recorre) {
    const std::string& ultimo = c.back();
    if (bajo(c, "dev")) return true;
    if (bajo(c, "proc")) return recorre || vetado_en(PROC_VETADOS, c);
    if (bajo(c, "sys")) {
        if (recorre || vetado_en(SYS_VETADOS, c) || alguno_coincide(SYS_ARCHIVOS_VETADOS, ultimo, true)) return true;
        return std::any_of(c.begin() + 2, c.end(), [](const std::string& x) {
            return !es_comodin(x) &&
                   std::ranges::find(SYS_CARPETAS_VETADAS, minusculas_texto(x)) != std::end(SYS_CARPETAS_VETADAS);
        });
    }
    if (bajo(c, "run")) return recorre || alguno_coincide(RUN_ARCHIVOS_VETADOS, ultimo, true);
    return false;
}

// A ".pem" outside the certificate folders, not named as a certificate.
bool clave_pem(const Partes& c) {
    const std::string& ultimo = c.back();
    if (!coincide("*.pem", ultimo, true)) return false;
    if (!es_comodin(ultimo) && std::any_of(std::begin(CERTIFICADOS), std::end(CERTIFICADOS),
                                           [&](std::string_view n) { return igual(n, ultimo); }))
        return false;
    return std::none_of(std::begin(CARPETAS_DE_CERTIFICADOS), std::end(CARPETAS_DE_CERTIFICADOS),
                        [&](std::string_view d) { return contiene(desde("/", "", d, "/").partes, c, true); });
}

bool candidata_unix_legible(const Ruta& r, bool recorre) {
    const Partes& c = r.partes;
    if (c.size() > 1 && r.propias < c.size()) {
        for (size_t i = r.propias; i < c.size(); ++i)
            if (carpeta_secreta(CARPETAS_UNIX, c[i], true)) return false;
        const std::string& ultimo = c.back();
        if (alguno_coincide(ARCHIVOS_UNIX, ultimo, true)) return false;
        if (!es_comodin(ultimo) && std::any_of(std::begin(LITERALES_UNIX), std::end(LITERALES_UNIX),
                                               [&](std::string_view n) { return igual(n, ultimo); }))
            return false;
        if (clave_pem(c)) return false;
    }
    for (std::string_view d : RUTAS_UNIX)
        for (const auto& forma : formas_unix(d))
            if (contiene(forma, c, true) || (recorre && esta_encima(c, forma, true))) return false;
    if (recorre && c.size() == 1) return false;  // the whole tree
    return !nodo_que_actua(c, recorre);
}

// --- Windows -------------------------------------------------------------------

constexpr std::string_view SEPARADORES_WINDOWS = "\\/";

bool es_separador_windows(char c) { return c == '\\' || c == '/'; }

// A drive or provider anchor as PowerShell spells it.
std::string ancla_windows(std::string_view a) {
    if (a == "hkey_local_machine" || a == "hklm") return "hklm:";
    if (a == "hkey_current_user" || a == "hkcu") return "hkcu:";
    if (a == "hkey_users") return "hku:";
    return std::string(a);
}

// As for sh: the path's own anchor, or the drive's root and the home
// folder for a relative path.
std::vector<Ruta> candidatas_windows(std::string_view v) {
    const size_t proveedor = v.find("::");
    if (proveedor != std::string_view::npos) v.remove_prefix(proveedor + 2);
    std::vector<Ruta> r;
    if (!v.empty() && es_separador_windows(v[0])) {
        r.push_back(desde("*:", "", v, SEPARADORES_WINDOWS));
        return r;
    }
    const size_t fin = std::min(v.find_first_of(SEPARADORES_WINDOWS), v.size());
    const std::string_view primera = v.substr(0, fin);
    const size_t dos_puntos = primera.find(':');
    if (dos_puntos != std::string_view::npos) {
        // "c:\x", "hklm:\x", "env:" and the drive-relative "c:x".
        r.push_back(
            desde(ancla_windows(primera.substr(0, dos_puntos + 1)), "", v.substr(dos_puntos + 1), SEPARADORES_WINDOWS));
        return r;
    }
    const std::string ancla = ancla_windows(primera);
    if (ancla != primera) {
        r.push_back(desde(ancla, "", v.substr(fin), SEPARADORES_WINDOWS));
        return r;
    }
    if (primera == "~" || primera == "$home") {
        r.push_back(desde("*:", CASA_WINDOWS.substr(3), v.substr(fin), SEPARADORES_WINDOWS));
        return r;
    }
    r.push_back(desde("*:", "", v, SEPARADORES_WINDOWS));
    r.push_back(desde("*:", CASA_WINDOWS.substr(3), v, SEPARADORES_WINDOWS));
    return r;
}

Partes forma_windows(std::string_view dato) {
    if (dato.starts_with("~/")) return desde("*:", CASA_WINDOWS.substr(3), dato.substr(1), "/").partes;
    const size_t barra = dato.find('/');
    return desde(dato.substr(0, barra), "", dato.substr(barra), "/").partes;
}

// A "**" entry names `c` (or, `encima`, a folder `c` is above) somewhere
// after its anchor.
bool en_algun_lugar(const Partes& dato, const Partes& c, bool encima) {
    const Partes cola(dato.begin() + 1, dato.end());
    for (size_t i = 1; i < c.size(); ++i) {
        const Partes resto(c.begin() + static_cast<std::ptrdiff_t>(i), c.end());
        if (contiene(cola, resto, false) || (encima && esta_encima(resto, cola, false))) return true;
    }
    return encima;
}

// Entries that may start anywhere name a key or folder wherever the
// command's word begins (PowerShell splits an unquoted "Windows NT");
// below a folder read recursively they are judged for registry keys only.
bool ruta_secreta_windows(const Partes& c, bool recorre, bool registro) {
    for (std::string_view d : RUTAS_WINDOWS) {
        const Partes forma = forma_windows(d);
        if (forma[0] == "**") {
            if (en_algun_lugar(forma, c, recorre && registro)) return true;
        } else if (contiene(forma, c, false) || (recorre && esta_encima(c, forma, false))) {
            return true;
        }
    }
    return false;
}

bool nombre_de_dispositivo(std::string_view x) {
    const std::string base = minusculas_texto(x.substr(0, x.find('.')));
    if (base == "con" || base == "prn" || base == "aux" || base == "nul" || base == "conin$" || base == "conout$")
        return true;
    const bool puerto = base.starts_with("com") || base.starts_with("lpt");
    return base.size() == 4 && puerto && base[3] >= '0' && base[3] <= '9';
}

bool candidata_windows_legible(Ruta r, UsoRuta uso) {
    if (r.partes[0] == "env:") return false;
    for (size_t i = r.propias; i < r.partes.size(); ++i)
        if (nombre_de_dispositivo(r.partes[i])) return false;
    const bool registro = std::ranges::find(DRIVES_DEL_REGISTRO, r.partes[0]) != std::end(DRIVES_DEL_REGISTRO);
    if (uso == UsoRuta::LISTADA || uso == UsoRuta::LISTADA_RECURSIVA) {
        if (!registro) return true;  // names and sizes only
        // A key's listing shows its subkeys' values: the listing of a tree
        // reads the tree.
        if (uso == UsoRuta::LISTADA) r.partes.emplace_back("*");
        uso = uso == UsoRuta::LISTADA ? UsoRuta::LEIDA : UsoRuta::RECORRIDA;
    } else if (!registro && r.propias < r.partes.size()) {  // keys hold no files
        const Partes& c = r.partes;
        for (size_t i = r.propias; i < c.size(); ++i)
            if (carpeta_secreta(CARPETAS_WINDOWS, c[i], false)) return false;
        if (alguno_coincide(ARCHIVOS_WINDOWS, c.back(), false)) return false;
    }
    if (r.partes.size() == 1 && uso == UsoRuta::RECORRIDA) return false;
    return !ruta_secreta_windows(r.partes, uso == UsoRuta::RECORRIDA, registro);
}

// Two separators open a UNC or device path (\\host\share, //host,
// \\?\UNC\host, \\.\pipe); so do the object manager's "\??\" and a file URI.
bool es_unc(std::string_view v) {
    const size_t proveedor = v.find("::");
    if (proveedor != std::string_view::npos) v.remove_prefix(proveedor + 2);
    if (v.starts_with("file:")) return true;
    if (v.size() >= 4 && es_separador_windows(v[0]) && v.substr(1, 2) == "??" && es_separador_windows(v[3]))
        return true;
    return v.size() >= 2 && es_separador_windows(v[0]) && es_separador_windows(v[1]);
}

}  // namespace

bool ruta_legible(std::string_view ruta, bool recorre) {
    const auto candidatas = candidatas_unix(ruta);
    return std::all_of(candidatas.begin(), candidatas.end(),
                       [&](const Ruta& r) { return candidata_unix_legible(r, recorre); });
}

bool ruta_windows_legible(std::string_view ruta, UsoRuta uso) {
    if (ruta.empty()) return true;
    if (es_unc(ruta)) return false;
    const std::string v = minusculas_texto(ruta);
    const auto candidatas = candidatas_windows(v);
    return std::all_of(candidatas.begin(), candidatas.end(),
                       [&](const Ruta& r) { return candidata_windows_legible(r, uso); });
}

bool argumento_windows_seguro(std::string_view argumento) {
    const std::string a = minusculas_texto(argumento);
    if (a.find("environment::") != std::string::npos) return false;
    for (size_t i = a.find("env:"); i != std::string::npos; i = a.find("env:", i + 1))
        if (i == 0 || std::string_view("$:=,;").find(a[i - 1]) != std::string_view::npos) return false;
    size_t i = 0;
    while (i <= a.size()) {
        const size_t f = std::min(a.find_first_of(":=,;", i), a.size());
        const std::string_view pieza = std::string_view(a).substr(i, f - i);
        if (std::ranges::find(PALABRAS_SECRETAS_WINDOWS, pieza) != std::end(PALABRAS_SECRETAS_WINDOWS)) return false;
        i = f + 1;
    }
    return true;
}

}  // namespace brinvel

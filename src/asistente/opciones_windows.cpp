// The switches of the Windows table's tools, from Microsoft's documentation
// of each command and cmdlet. Paths are judged apart (UNC paths, secret
// stores, reserved device names) where a tool opens them.
#include "asistente/opciones.hpp"

#include <algorithm>
#include <iterator>

namespace brinvel {

namespace {

// Remote targets (/s, /server:, /node:, -ComputerName) make the system
// authenticate the user to another host; /u and /p carry a password.
constexpr HerramientaWindows HERRAMIENTAS_WINDOWS[] = {
    // Console tools whose switches only choose what is shown: ping, tracert,
    // pathping, netstat, nslookup (its file commands exist only in the
    // interactive mode, which reads no line of ours), where, whoami,
    // hostname, ver, type, echo, ipconfig (the table lists its switches),
    // sc (the table lists its verbs).
    {.orden = "ping"},
    {.orden = "tracert"},
    {.orden = "pathping"},
    {.orden = "netstat"},
    {.orden = "nslookup"},
    {.orden = "whoami"},
    {.orden = "hostname"},
    {.orden = "ver"},
    {.orden = "echo"},
    {.orden = "ipconfig"},
    {.orden = "sc"},
    // where.exe lists the files it finds (/r under a folder).
    {.orden = "where", .argumentos = ArgumentosWindows::LISTADOS},
    {.orden = "tasklist", .vetados = "s u p"},
    {.orden = "driverquery", .vetados = "s u p"},
    {.orden = "systeminfo", .vetados = "s u p"},
    {.orden = "getmac", .vetados = "s u p"},
    // /h and /x write reports, /f overwrites them.
    {.orden = "gpresult", .vetados = "s u p h x f"},
    // sort.exe: /o writes the output file, /t the temporary ones.
    {.orden = "sort", .vetados = "o output t temporary", .argumentos = ArgumentosWindows::LEIDOS},
    // findstr is parsed by lectura_windows.cpp: its switches combine
    // ("/si"), /f: reads the files a list names, and /s reads every file
    // under the folder of each file named.
    {.orden = "findstr"},
    {.orden = "query", .vetados = "server"},
    {.orden = "quser", .vetados = "server"},
    // route -f clears the table and -p makes a route persistent; arp -s and
    // -d add and delete entries.
    {.orden = "route", .vetados = "f p"},
    {.orden = "arp", .vetados = "s d"},
    // powercfg acts on its first switch only: the table lists the queries,
    // and no second switch is taken.
    {.orden = "powercfg"},
    // nltest: only the documented queries and their modifiers; every other
    // operation acts on the domain, its secure channel or the DNS, and
    // /server: reaches another host.
    {.orden = "nltest",
     .permitidos = "dsgetdc dclist dcname domain_trusts trusted_domains dsgetsite dsgetfti parentdomain sc_query "
                   "dnsgetdc pdc ds dsp gc kdc timeserv gtimeserv ws netbios dns ip force writable avoidself "
                   "ldaponly backg ds_6 ds_8 ds_9 ds_10 keylist try_next_closest_site site account ret_dns "
                   "ret_netbios primary forest direct_out direct_in all_trusts v"},
    // wmic: the global switches write files (/output, /append, /record),
    // reach other hosts (/node, /user, /password, /authority) or change
    // privileges; only the verb switches of get and list pass, and /format
    // only with a built-in format.
    {.orden = "wmic", .permitidos = "value all brief full ? every repeat format translate"},
    // netsh: its switches run scripts (-f, -a), reach other hosts (-r, -u,
    // -p) or pick a context; none is taken.
    {.orden = "netsh", .sin_interruptores = true},
    // Cmdlets and aliases that only shape or select what flows through
    // them, or read what the arguments name ("type" and "cat" are
    // Get-Content, "ls" and "dir" Get-ChildItem).
    {.orden = "ft", .parametros = true},
    {.orden = "fl", .parametros = true},
    {.orden = "ls", .parametros = true, .argumentos = ArgumentosWindows::LISTADOS},
    {.orden = "dir", .parametros = true, .argumentos = ArgumentosWindows::LISTADOS},
    {.orden = "cat", .parametros = true, .argumentos = ArgumentosWindows::LEIDOS},
    {.orden = "type", .parametros = true, .argumentos = ArgumentosWindows::LEIDOS},
    {.orden = "select", .parametros = true},
    {.orden = "measure", .parametros = true},
    {.orden = "out-string", .parametros = true},
    {.orden = "sort-object", .parametros = true},
    {.orden = "format-list", .parametros = true},
    {.orden = "where-object", .parametros = true},
    {.orden = "format-table", .parametros = true},
    {.orden = "group-object", .parametros = true},
    {.orden = "write-output", .parametros = true},
    {.orden = "select-object", .parametros = true},
    {.orden = "select-string", .parametros = true, .argumentos = ArgumentosWindows::LEIDOS},
    {.orden = "measure-object", .parametros = true},
    {.orden = "resolve-dnsname", .parametros = true},
    {.orden = "test-netconnection", .parametros = true},
    // -Source pings from other computers, with -Credential's password.
    {.orden = "test-connection", .vetados = "source credential", .parametros = true},
};

// Every "get-" cmdlet: other computers (-ComputerName, -Server, sessions,
// connection URIs, a domain's policy store) and credentials, the browser
// and windows of Get-Help (-Online, -ShowWindow; the imaging cmdlets'
// -Online is judged the same), the files some of them write (-OutFile,
// -LogPath, -Destination*, the imaging cmdlets' -ScratchDirectory,
// Get-TroubleshootingPack's -AnswerFile) and the package providers their
// -ForceBootstrap installs.
constexpr HerramientaWindows CMDLETS_GET = {
    .orden = "get-",
    .vetados =
        "computername cn cimsession session pssession connectionuri server policystore gposession "
        "credential online showwindow outfile outputfile logpath destination destinationpath "
        "scratchdirectory answerfile forcebootstrap",
    .parametros = true};

struct CmdletPropio {
    std::string_view orden;
    std::string_view vetados;
};

// Cmdlets whose own parameters write or reach another host: the Group
// Policy reports write to -Path, and the resultant set of policy is read
// from -Computer.
constexpr CmdletPropio CMDLETS_PROPIOS[] = {
    {"get-gporeport", "path domain"},
    {"get-gpresultantsetofpolicy", "path computer"},
};

// What the words of a "get-" cmdlet are: contents read, or names listed
// (a registry key's listing shows its values). Any other cmdlet takes
// names, and only the values of its path parameters are paths.
constexpr std::string_view CMDLETS_QUE_LEEN[] = {"get-content", "get-itemproperty", "get-itempropertyvalue",
                                                 "get-pfxcertificate", "get-pfxdata"};
constexpr std::string_view CMDLETS_QUE_LISTAN[] = {"get-childitem", "get-item", "get-acl", "get-filehash",
                                                   "get-authenticodesignature"};

constexpr std::string_view PARAMETROS_EXACTOS_COMUNES[] = {"force"};
constexpr std::string_view PARAMETROS_DE_RUTA[] = {"path", "literalpath", "pspath", "filepath", "lp"};

// Write a file or open a program whatever their parameters: the update
// log and cluster log are written, NetView and the storage diagnostics
// gather into a folder.
constexpr std::string_view CMDLETS_VETADOS[] = {"get-credential", "get-windowsupdatelog", "get-netview",
                                                "get-storagediagnosticinfo", "get-clusterlog"};
// Nouns of cmdlets that return a stored secret: passwords (LAPS, the
// directory's replicated accounts, credential stores), secrets and tokens
// of vaults and clouds, storage account keys, BitLocker recovery keys.
constexpr std::string_view NOMBRES_DE_SECRETOS[] = {"password",    "secret",        "credential", "accesstoken",
                                                    "accountkey",  "bitlocker",     "admpwd",     "keyprotector",
                                                    "replaccount", "backupaccount", "dbaccount"};

constexpr std::string_view VERBOS_DE_NETSH[] = {"exec",    "dump",       "set",     "add",       "delete",  "reset",
                                                "import",  "export",     "install", "uninstall", "start",   "stop",
                                                "connect", "disconnect", "flush",   "pushd",     "popd",    "offline",
                                                "online",  "commit",     "abort",   "alias",     "unalias", "convert"};

constexpr std::string_view FORMATOS_DE_WMIC[] = {"csv",    "hform", "htable",        "list",  "mof",
                                                 "rawxml", "table", "textvaluelist", "value", "xml"};

}  // namespace

const HerramientaWindows* herramienta_windows(std::string_view orden) {
    if (orden.starts_with("get-")) return &CMDLETS_GET;
    auto it = std::find_if(std::begin(HERRAMIENTAS_WINDOWS), std::end(HERRAMIENTAS_WINDOWS),
                           [&](const HerramientaWindows& h) { return h.orden == orden; });
    return it == std::end(HERRAMIENTAS_WINDOWS) ? nullptr : &*it;
}

std::string_view vetados_propios_del_cmdlet(std::string_view orden) {
    auto it = std::ranges::find(CMDLETS_PROPIOS, orden, &CmdletPropio::orden);
    return it == std::end(CMDLETS_PROPIOS) ? std::string_view{} : it->vetados;
}

ArgumentosWindows argumentos_del_cmdlet(std::string_view orden) {
    if (std::ranges::find(CMDLETS_QUE_LEEN, orden) != std::end(CMDLETS_QUE_LEEN)) return ArgumentosWindows::LEIDOS;
    if (std::ranges::find(CMDLETS_QUE_LISTAN, orden) != std::end(CMDLETS_QUE_LISTAN))
        return ArgumentosWindows::LISTADOS;
    return ArgumentosWindows::NOMBRES;
}

bool parametro_exacto_comun(std::string_view nombre) {
    return std::ranges::find(PARAMETROS_EXACTOS_COMUNES, nombre) != std::end(PARAMETROS_EXACTOS_COMUNES);
}

bool parametro_de_ruta(std::string_view nombre) {
    return !nombre.empty() && std::any_of(std::begin(PARAMETROS_DE_RUTA), std::end(PARAMETROS_DE_RUTA),
                                          [&](std::string_view p) { return p.starts_with(nombre); });
}

bool cmdlet_vetado(std::string_view orden) {
    if (std::ranges::find(CMDLETS_VETADOS, orden) != std::end(CMDLETS_VETADOS)) return true;
    // Password policies are no passwords; LAPS cmdlets all begin "Get-Laps".
    if (orden.starts_with("get-laps")) return true;
    const std::string_view nombre = orden.substr(std::min(orden.size(), orden.find('-') + 1));
    return std::any_of(std::begin(NOMBRES_DE_SECRETOS), std::end(NOMBRES_DE_SECRETOS), [&](std::string_view n) {
        const size_t i = nombre.find(n);
        return i != std::string_view::npos && !(n == "password" && nombre.substr(i).starts_with("passwordpolicy"));
    });
}

bool verbo_de_netsh(std::string_view palabra) {
    return std::ranges::find(VERBOS_DE_NETSH, palabra) != std::end(VERBOS_DE_NETSH);
}

bool formato_de_wmic(std::string_view nombre) {
    return std::ranges::find(FORMATOS_DE_WMIC, nombre) != std::end(FORMATOS_DE_WMIC);
}

}  // namespace brinvel

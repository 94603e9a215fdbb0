// The switches of the Windows table's tools, from Microsoft's documentation
// of each command and cmdlet. Paths in any argument are judged apart
// (UNC paths, secret stores, reserved device names).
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
    {.orden = "ping"}, {.orden = "tracert"}, {.orden = "pathping"}, {.orden = "netstat"}, {.orden = "nslookup"},
    {.orden = "where"}, {.orden = "whoami"}, {.orden = "hostname"}, {.orden = "ver"}, {.orden = "type"},
    {.orden = "echo"}, {.orden = "ipconfig"}, {.orden = "sc"},
    {.orden = "tasklist", .vetados = "s u p"},
    {.orden = "driverquery", .vetados = "s u p"},
    {.orden = "systeminfo", .vetados = "s u p"},
    {.orden = "getmac", .vetados = "s u p"},
    // /h and /x write reports, /f overwrites them.
    {.orden = "gpresult", .vetados = "s u p h x f"},
    // sort.exe: /o writes the output file, /t the temporary ones.
    {.orden = "sort", .vetados = "o output t temporary"},
    // /f: reads the files a list names; /s reads the whole tree under the
    // working folder (the user's profile and its secret stores).
    {.orden = "findstr", .vetados = "f s"},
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
    // them, or read what the arguments name.
    {.orden = "ft", .parametros = true}, {.orden = "fl", .parametros = true}, {.orden = "ls", .parametros = true},
    {.orden = "dir", .parametros = true}, {.orden = "cat", .parametros = true}, {.orden = "select", .parametros = true},
    {.orden = "measure", .parametros = true}, {.orden = "out-string", .parametros = true},
    {.orden = "sort-object", .parametros = true}, {.orden = "format-list", .parametros = true},
    {.orden = "where-object", .parametros = true}, {.orden = "format-table", .parametros = true},
    {.orden = "group-object", .parametros = true}, {.orden = "write-output", .parametros = true},
    {.orden = "select-object", .parametros = true}, {.orden = "select-string", .parametros = true},
    {.orden = "measure-object", .parametros = true}, {.orden = "resolve-dnsname", .parametros = true},
    {.orden = "test-netconnection", .parametros = true},
    // -Source pings from other computers, with -Credential's password.
    {.orden = "test-connection", .vetados = "source credential", .parametros = true},
};

// Every "get-" cmdlet: other computers, sessions and credentials, the
// browser of Get-Help -Online, and the files some of them write.
constexpr HerramientaWindows CMDLETS_GET = {
    .orden = "get-",
    .vetados = "computername cn cimsession session credential online outfile logpath destinationpath",
    .parametros = true};

constexpr std::string_view CMDLETS_VETADOS[] = {"get-credential", "get-windowsupdatelog", "get-netview",
                                                "get-storagediagnosticinfo"};

constexpr std::string_view VERBOS_DE_NETSH[] = {
    "exec", "dump", "set", "add", "delete", "reset", "import", "export", "install", "uninstall", "start", "stop",
    "connect", "disconnect", "flush", "pushd", "popd", "offline", "online", "commit", "abort", "alias", "unalias",
    "convert"};

constexpr std::string_view FORMATOS_DE_WMIC[] = {"csv", "hform", "htable", "list", "mof",
                                                 "rawxml", "table", "textvaluelist", "value", "xml"};

}  // namespace

const HerramientaWindows* herramienta_windows(std::string_view orden) {
    if (orden.starts_with("get-")) return &CMDLETS_GET;
    auto it = std::find_if(std::begin(HERRAMIENTAS_WINDOWS), std::end(HERRAMIENTAS_WINDOWS),
                           [&](const HerramientaWindows& h) { return h.orden == orden; });
    return it == std::end(HERRAMIENTAS_WINDOWS) ? nullptr : &*it;
}

bool cmdlet_vetado(std::string_view orden) {
    return std::ranges::find(CMDLETS_VETADOS, orden) != std::end(CMDLETS_VETADOS);
}

bool verbo_de_netsh(std::string_view palabra) {
    return std::ranges::find(VERBOS_DE_NETSH, palabra) != std::end(VERBOS_DE_NETSH);
}

bool formato_de_wmic(std::string_view nombre) {
    return std::ranges::find(FORMATOS_DE_WMIC, nombre) != std::end(FORMATOS_DE_WMIC);
}


}  // namespace brinvel

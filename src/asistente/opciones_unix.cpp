// The options of the Unix-like table's tools, from their manual pages
// (coreutils 9.1, grep 3.8, file 5.44, util-linux 2.38, procps 4, iproute2 6.1,
// systemd 252, iputils, pciutils, usbutils, debianutils, hostname 3.23) and,
// for the macOS-only tools, their documented options.
//
// Tools marked LIBRE only choose what is shown: none of their options
// writes, changes, runs or opens a file named by the user (echo pwd id
// whoami uname uptime free top lscpu lsblk netstat host nslookup sw_vers
// vm_stat system_profiler). ip, ifconfig, nmcli, find,
// dig, ps and lsof have a syntax of their own, parsed in lectura_unix.cpp.
#include "asistente/opciones.hpp"

#include <algorithm>
#include <iterator>

namespace brinvel {

namespace {

using enum Sintaxis;
using enum Operandos;

constexpr Herramienta HERRAMIENTAS_UNIX[] = {
    {.orden = "ls",
     .sintaxis = GETOPT,
     .operandos = LISTADOS,
     .cortas = "abcdfghiklmnopqrstuvw:xABCDFGHI:LNQRST:UXZ1",
     .largas = "all almost-all author escape block-size= ignore-backups color? directory dired classify? file-type "
               "format= full-time group-directories-first no-group human-readable si dereference-command-line "
               "dereference-command-line-symlink-to-dir hide= hyperlink? indicator-style= inode ignore= kibibytes "
               "dereference numeric-uid-gid literal hide-control-chars show-control-chars quote-name quoting-style= "
               "reverse recursive size sort= time= time-style= tabsize= width= context zero help version"},
    {.orden = "df",
     .sintaxis = GETOPT,
     .operandos = LISTADOS,
     .cortas = "aB:iF:hHklmPTt:vx:",
     .largas = "all block-size= inodes human-readable si local output? portability print-type sync no-sync total "
               "type= exclude-type= help version",
     .cambia = "sync"},
    {.orden = "du",
     .sintaxis = GETOPT,
     .operandos = LISTADOS,
     .cortas = "0abd:chHklmst:xB:DLPSX:",
     .largas = "null all apparent-size block-size= bytes total dereference-args max-depth= files0-from= "
               "human-readable inodes count-links dereference no-dereference separate-dirs si summarize threshold= "
               "time? time-style= exclude-from= exclude= one-file-system help version",
     .lee = "X exclude-from files0-from"},
    {.orden = "stat",
     .sintaxis = GETOPT,
     .operandos = LISTADOS,
     .cortas = "c:fLt",
     .largas = "dereference file-system format= printf= terse cached= help version"},
    {.orden = "cat",
     .sintaxis = GETOPT,
     .operandos = LEIDOS,
     .cortas = "benstuvAET",
     .largas = "show-all number-nonblank show-ends number squeeze-blank show-tabs show-nonprinting help version"},
    {.orden = "head",
     .sintaxis = GETOPT,
     .operandos = LEIDOS,
     .cortas = "c:n:qvz0123456789",
     .largas = "bytes= lines= quiet silent verbose zero-terminated help version"},
    {.orden = "tail",
     .sintaxis = GETOPT,
     .operandos = LEIDOS,
     .cortas = "c:n:fFqs:vz0123456789",
     .largas = "bytes= follow? lines= max-unchanged-stats= pid= quiet silent retry sleep-interval= verbose "
               "zero-terminated help version"},
    // wc, sort and file read the files a list file names: that list is not
    // seen here, so it needs approval.
    {.orden = "wc",
     .sintaxis = GETOPT,
     .operandos = LEIDOS,
     .cortas = "clLmw",
     .largas = "bytes chars lines files0-from= max-line-length words total= help version",
     .secreto = "files0-from"},
    {.orden = "sort",
     .sintaxis = GETOPT,
     .operandos = LEIDOS,
     .cortas = "bcCdfghik:mMno:rRsS:t:T:uVz",
     .largas = "ignore-leading-blanks check? dictionary-order debug files0-from= ignore-case general-numeric-sort "
               "ignore-nonprinting key= merge month-sort human-numeric-sort numeric-sort random-sort random-source= "
               "reverse sort= stable buffer-size= field-separator= temporary-directory= unique version-sort "
               "zero-terminated output= compress-program= batch-size= parallel= help version",
     .escribe = "o output T temporary-directory",
     .ejecuta = "compress-program",
     .secreto = "files0-from",
     .lee = "random-source"},
    // uniq's second operand is its output file: lectura_unix.cpp allows one.
    {.orden = "uniq",
     .sintaxis = GETOPT,
     .operandos = LEIDOS,
     .cortas = "cdDf:is:uw:z",
     .largas = "count repeated all-repeated? skip-fields= group? ignore-case skip-chars= unique zero-terminated "
               "check-chars= help version"},
    // The first operand is the pattern unless -e or -f gave it; recursion
    // and -d recurse are judged in lectura_unix.cpp.
    {.orden = "grep",
     .sintaxis = GETOPT,
     .operandos = LEIDOS,
     .cortas = "0123456789A:B:C:D:EFGHIJLNPRTUVX:abcd:e:f:hiLlm:noqRrsuvwxyZz",
     .largas = "after-context= basic-regexp before-context= binary-files= byte-offset context= color? colour? count "
               "devices= directories= dereference-recursive exclude= exclude-from= exclude-dir= extended-regexp "
               "file= files-with-matches files-without-match fixed-strings help include= ignore-case "
               "no-ignore-case initial-tab label= line-buffered line-number line-regexp max-count= no-filename "
               "no-group-separator group-separator= no-messages null null-data only-matching perl-regexp quiet "
               "recursive regexp= invert-match silent text binary unix-byte-offsets version with-filename "
               "word-regexp",
     .lee = "f file exclude-from"},
    // -C compiles a magic file beside its source; -p resets access times;
    // -s opens device nodes; -z and -Z may run decompressors; -S drops the
    // sandbox; -f reads the files another file names.
    {.orden = "file",
     .sintaxis = GETOPT,
     .operandos = LEIDOS,
     .cortas = "0bcCdEe:f:F:hiklLm:nNpP:rsSvzZ",
     .largas = "brief checking-printout compile debug exclude= exclude-quiet= extension files-from= separator= help "
               "mime mime-type mime-encoding apple keep-going list dereference no-dereference magic-file= no-buffer "
               "no-pad print0 preserve-date parameter= raw special-files no-sandbox uncompress uncompress-noreport "
               "version",
     .escribe = "C compile",
     .cambia = "p preserve-date s special-files",
     .ejecuta = "z Z uncompress uncompress-noreport S no-sandbox",
     .secreto = "f files-from",
     .lee = "m magic-file"},
    // The only operand date takes without setting the clock is "+FORMAT".
    {.orden = "date",
     .sintaxis = GETOPT,
     .operandos = TEXTO,
     .cortas = "d:f:I::r:Rs:u",
     .largas = "date= debug file= iso-8601? reference= resolution rfc-email rfc-822 rfc-2822 rfc-3339= set= utc "
               "universal help version",
     .cambia = "s set",
     .lee = "f file"},
    // Any operand (even after "--") sets the host name or the NIS domain.
    {.orden = "hostname",
     .sintaxis = GETOPT,
     .operandos = NINGUNO,
     .cortas = "aAbdfF:hiIsvVy",
     .largas = "alias all-fqdns boot domain file= fqdn long help ip-address all-ip-addresses short version verbose "
               "nis yp",
     .cambia = "b boot F file"},
    {.orden = "dmesg",
     .sintaxis = GETOPT,
     .operandos = NINGUNO,
     .cortas = "CcDdEeF:f:HhJkL::l:n:iPprSs:TtuVWwx",
     .largas = "clear read-clear console-off show-delta console-on reltime file= facility= human json kernel color? "
               "level= console-level= noescape nopager force-prefix raw syslog buffer-size= ctime notime "
               "time-format= userspace follow follow-new decode since= until= help version",
     .cambia = "C c D E n clear read-clear console-off console-on console-level",
     .lee = "F file"},
    // Operands are journal matches; -n and -b take the next word when it is
    // a count or a boot.
    {.orden = "journalctl",
     .sintaxis = GETOPT,
     .operandos = TEXTO,
     .cortas = "hefo:aln;qmb;kD:p:g:c:S:U:t:u:NF:xrM:",
     .largas = "system user machine= merge directory= file= root= image= namespace= since= until= cursor= "
               "after-cursor= cursor-file= boot; unit= user-unit= identifier= priority= facility= grep= "
               "case-sensitive? dmesg output= output-fields= lines; reverse show-cursor utc catalog no-hostname "
               "no-full full all follow no-tail quiet no-pager pager-end interval= verify-key= force help version "
               "fields field= list-boots disk-usage vacuum-size= vacuum-files= vacuum-time= verify sync "
               "relinquish-var smart-relinquish-var flush rotate header list-catalog dump-catalog update-catalog "
               "setup-keys new-id128",
     .escribe = "cursor-file setup-keys",
     .cambia = "vacuum-size vacuum-files vacuum-time rotate flush sync relinquish-var smart-relinquish-var "
               "update-catalog image",
     .lee = "D directory file root"},
    // The verb and its arguments are judged in lectura_unix.cpp.
    {.orden = "resolvectl",
     .sintaxis = GETOPT,
     .operandos = TEXTO,
     .cortas = "h46i:t:c:p:j",
     .largas = "help version no-pager interface= type= class= protocol= service-address= service-txt= cname= "
               "validate= synthesize= cache= zone= trust-anchor= network= search= raw? legend= json= stale-data="},
    // Only its query verbs pass the table; -H runs ssh, --image mounts.
    {.orden = "systemctl",
     .sintaxis = GETOPT,
     .operandos = TEXTO,
     .cortas = "hat:p:P:lqfs:H:M:n:o:iTr",
     .largas = "help version system user host= machine= type= state= failed property= value all full recursive "
               "reverse after before with-dependencies job-mode= show-transaction show-types check-inhibitors= "
               "kill-whom= signal= what= now dry-run quiet wait no-block no-wall no-reload legend= no-legend "
               "no-pager no-ask-password global runtime force preset-mode= root= image= lines= output= "
               "firmware-setup boot-loader-menu= boot-loader-entry= plain timestamp= read-only mkdir marked "
               "ignore-inhibitors",
     .cambia = "image firmware-setup boot-loader-menu boot-loader-entry",
     .ejecuta = "H host"},
    // -D names a file the socket dump is written to; -K closes sockets.
    {.orden = "ss",
     .sintaxis = GETOPT,
     .operandos = TEXTO,
     .cortas = "hVnraloempTisbEZzN:460tMSduwxf:KHOA:D:F:",
     .largas = "help version numeric resolve all listening options extended memory processes threads info "
               "tipcinfo summary tos cgroup bpf events context contexts net= ipv4 ipv6 packet tcp mptcp sctp udp "
               "dccp raw unix tipc vsock xdp family= kill no-header oneline inet-sockopt query= socket= diag= "
               "filter=",
     .escribe = "D diag",
     .cambia = "K kill",
     .lee = "F filter"},
    {.orden = "ping",
     .sintaxis = GETOPT,
     .operandos = TEXTO,
     .cortas = "3468aAbBc:CdDe:fF:hi:I:l:Lm:M:nN:Op:qQ:rRs:S:t:T:UvVw:W:",
     .cambia = "f"},
    // -M and --module load a method module, which may be a shared library
    // named by path.
    {.orden = "traceroute",
     .sintaxis = GETOPT,
     .operandos = TEXTO,
     .cortas = "46dFITnrAUeDVf:g:i:m:N:p:t:l:w:q:s:z:M:O:P:",
     .largas = "debug dont-fragment first= gateway= icmp tcp interface= max-hops= sim-queries= port= tos= flowlabel= "
               "wait= queries= source= sendwait= extensions as-path-lookups module= options= sport= fwmark= udp "
               "dccp protocol= mtu back version help",
     .ejecuta = "M module"},
    {.orden = "which", .sintaxis = GETOPT_FIJO, .operandos = TEXTO, .cortas = "as"},
    // -D opens a device node.
    {.orden = "lsusb",
     .sintaxis = GETOPT,
     .operandos = NINGUNO,
     .cortas = "vs:d:D:tVh",
     .largas = "verbose tree help version",
     .lee = "D"},
    // -A, -H and -O choose raw hardware access and -M scans every bus (the
    // manual calls it dangerous); -q and -Q write the ID cache; -xxx is
    // judged in lectura_unix.cpp (some devices crash when it reads them).
    {.orden = "lspci",
     .sintaxis = GETOPT,
     .operandos = NINGUNO,
     .cortas = "A:bDd:F:GH:i:jkMmnO:p:PqQs:tvx",
     .escribe = "q Q",
     .cambia = "A H O M",
     .lee = "F i p"},
    {.orden = "echo", .sintaxis = LIBRE, .operandos = TEXTO},
    {.orden = "pwd", .sintaxis = LIBRE, .operandos = TEXTO},
    {.orden = "id", .sintaxis = LIBRE, .operandos = TEXTO},
    {.orden = "whoami", .sintaxis = LIBRE, .operandos = TEXTO},
    {.orden = "uname", .sintaxis = LIBRE, .operandos = TEXTO},
    {.orden = "uptime", .sintaxis = LIBRE, .operandos = TEXTO},
    {.orden = "free", .sintaxis = LIBRE, .operandos = TEXTO},
    {.orden = "top", .sintaxis = LIBRE, .operandos = TEXTO},
    {.orden = "lscpu", .sintaxis = LIBRE, .operandos = TEXTO},
    {.orden = "lsblk", .sintaxis = LIBRE, .operandos = TEXTO},
    {.orden = "netstat", .sintaxis = LIBRE, .operandos = TEXTO},
    {.orden = "host", .sintaxis = LIBRE, .operandos = TEXTO},
    {.orden = "nslookup", .sintaxis = LIBRE, .operandos = TEXTO},
    {.orden = "sw_vers", .sintaxis = LIBRE, .operandos = TEXTO},
    {.orden = "vm_stat", .sintaxis = LIBRE, .operandos = TEXTO},
    {.orden = "system_profiler", .sintaxis = LIBRE, .operandos = TEXTO},
    {.orden = "ip", .sintaxis = PROPIA, .operandos = TEXTO},
    {.orden = "ifconfig", .sintaxis = PROPIA, .operandos = TEXTO},
    {.orden = "nmcli", .sintaxis = PROPIA, .operandos = TEXTO},
    {.orden = "find", .sintaxis = PROPIA, .operandos = LISTADOS},
    {.orden = "dig", .sintaxis = PROPIA, .operandos = TEXTO},
    {.orden = "ps", .sintaxis = PROPIA, .operandos = TEXTO},
    {.orden = "lsof", .sintaxis = PROPIA, .operandos = TEXTO},
};

}  // namespace

bool en_lista(std::string_view lista, std::string_view nombre) {
    while (!lista.empty()) {
        const size_t fin = std::min(lista.find(' '), lista.size());
        if (lista.substr(0, fin) == nombre) return true;
        lista.remove_prefix(std::min(fin + 1, lista.size()));
    }
    return false;
}

const Herramienta* herramienta_unix(std::string_view orden) {
    auto it = std::find_if(std::begin(HERRAMIENTAS_UNIX), std::end(HERRAMIENTAS_UNIX),
                           [&](const Herramienta& h) { return h.orden == orden; });
    return it == std::end(HERRAMIENTAS_UNIX) ? nullptr : &*it;
}

}  // namespace brinvel

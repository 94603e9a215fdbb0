// The automatic-run gate as one table: the line, the table it is judged
// with, its segments where they matter, the table lookup alone, and the
// whole gate. Rows that send a command to approval although every command
// word is a known query are shell tricks that really write, run or change
// something (tests/guiones/lectura_shell.sh shows them for real).
#include "asistente/lectura.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace brinvel;

namespace {

constexpr bool UNIX = true;
constexpr bool WIN = false;

struct Caso {
    std::string texto;
    bool unix;
    bool lectura;     // comando_solo_lectura over partir_comando
    bool automatico;  // corre_sin_aprobacion
    std::optional<std::vector<std::string>> segmentos = std::nullopt;
};

const std::vector<Caso> CASOS = {
    // The examples of the rules themselves.
    {"ls -la; pwd | grep home", UNIX, true, true, {{"ls -la", "pwd", "grep home"}}},
    {"ls || rm x", UNIX, false, false, {{"ls", "rm x"}}},
    {"ls && rm x", UNIX, false, false, {{"ls", "rm x"}}},
    // The one example whose outcome changes: a background job.
    {"ls & whoami", UNIX, true, false, {{"ls", "whoami"}}},
    {"ls 2>&1", UNIX, true, true, {{"ls 2>&1"}}},
    {"echo 'a; rm x'", UNIX, true, true, {{"echo 'a; rm x'"}}},
    {"ls;;", UNIX, true, true, {{"ls"}}},
    {" ; | \n & ", UNIX, false, false, {{}}},
    {"ls up", UNIX, false, false},
    {"ls upload", UNIX, true, true},
    {"ip", UNIX, false, false},
    {"ip a", UNIX, true, true},
    {"ip -br addr", UNIX, true, true},
    {"ip link set dev eth0 up", UNIX, false, false},
    {"ip neigh", UNIX, false, false},
    {"systemctl status nginx", UNIX, true, true},
    {"systemctl restart nginx", UNIX, false, false},
    {"systemctl", UNIX, false, false},
    {".\\IPCONFIG.EXE /ALL", WIN, true, true},
    {"ipconfig", WIN, true, true},
    {"ipconfig /release", WIN, false, false},
    {"Get-Process", WIN, true, true},
    {"get-childitem -recurse c:\\", WIN, true, true},
    {"Get-Credential", WIN, false, false},
    {"wmic process get name", WIN, true, true},
    {"wmic os", WIN, false, false},
    {"wmic process call create x", WIN, false, false},
    {"netsh interface show interface", WIN, true, true},
    {"netsh show set", WIN, false, false},
    {"netsh", WIN, false, false},
    {"arp -a", WIN, true, true},
    {"arp -d 10.0.0.1", WIN, false, false},
    {"arp", WIN, false, false},
    {"route print", WIN, true, true},
    {"route add", WIN, false, false},
    {"sc queryex", WIN, true, true},
    {"sc stop x", WIN, false, false},
    {"powercfg /list", WIN, true, true},
    {"powercfg", WIN, false, false},
    {"\"\" ls", UNIX, false, false},
    {"uptime", UNIX, true, true},
    {"uptime", WIN, false, false},
    {"tasklist", WIN, true, true},
    {"tasklist", UNIX, false, false},
    // The text tests before the table.
    {"ls > archivo", UNIX, true, false},
    {"echo $(id)", UNIX, true, false},
    {"ls {a,b}", UNIX, true, false},
    {"sort < x", UNIX, true, false},
    {"find . -exec ls", UNIX, true, false},
    {"Curl example", WIN, false, false},
    {"echo `id`", UNIX, true, false},
    {"", UNIX, false, false},
    {" \t ", UNIX, false, false},
    {"echo " + std::string(496, 'a'), UNIX, true, false},
    {"echo " + std::string(495, 'a'), UNIX, true, true},
    // Escapes, comments, expansion and joined quotes.
    {"echo \\'; rm -rf ~; echo \\'", UNIX, true, false, {{"echo \\'; rm -rf ~; echo \\'"}}},
    {"ls #'\nrm -rf ~", UNIX, true, false, {{"ls #'\nrm -rf ~"}}},
    {"ls # nada", UNIX, true, false},
    {"echo x2>&1NAME", UNIX, true, false, {{"echo x2>&1NAME"}}},
    {"ls x2>&1", UNIX, true, false},
    {"ls 2>&1| grep a", UNIX, true, true},
    {"find . -d\\elete", UNIX, true, false},
    {"find . -de\"l\"ete", UNIX, true, false},
    {"find . '-de'lete", UNIX, true, false},
    {"find . -ex''ec touch X \\;", UNIX, true, false},
    {"find . -de$@lete", UNIX, true, false},
    {"find .$IFS-delete", UNIX, true, false},
    // Options that write, run or change the system.
    {"find / -fprint F", UNIX, true, false},
    {"find / -fprint0 F", UNIX, true, false},
    {"find / -fprintf F x", UNIX, true, false},
    {"find\t/\t-fls\tF", UNIX, true, false},
    {"find / \"-FLS\" F", UNIX, true, false},
    {"find / -okdir ls", UNIX, true, false},
    {"sort -o F x", UNIX, true, false},
    {"sort --o=F x", UNIX, true, false},
    {"sort -uoF x", UNIX, true, false},
    {"sort '-o' F x", UNIX, true, false},
    {"SORT\t-o\tF", UNIX, true, false},
    {"find /usr/sbin | sort -S 1 --compress-program=sh", UNIX, true, false},
    {"sort --comp=sh x", UNIX, true, false},
    {"uniq A B", UNIX, true, false},
    {"uniq *", UNIX, true, false},
    {"uniq -f 1 a b", UNIX, true, false},
    {"uniq -- -a b", UNIX, true, false},
    {"file -C -m M", UNIX, true, false},
    {"file --comp -m M", UNIX, true, false},
    {"ip r d default", UNIX, true, false},
    {"ip addr a 10.9.9.9/24 dev lo", UNIX, true, false},
    {"ip link s lo down", UNIX, true, false},
    {"ip -c netns exec NS cmd", UNIX, true, false},
    {"echo route flush table main | ip -c -b -", UNIX, true, false},
    {"nmcli networking off", UNIX, true, false},
    {"nmcli radio wifi off", UNIX, true, false},
    {"nmcli c dele X", UNIX, true, false},
    {"nmcli d wifi c SSID password P", UNIX, true, false},
    {"nmcli g hostname NOMBRE", UNIX, true, false},
    {"ping host &", UNIX, true, false},
    {"tail -f /dev/null &", UNIX, true, false},
    {"ss -D F", UNIX, true, false},
    {"ss -K dst 10.0.0.1", UNIX, true, false},
    {"ss --kill", UNIX, true, false},
    {"journalctl --vacuum-size=1K", UNIX, true, false},
    {"journalctl --rot", UNIX, true, false},
    {"dmesg -C", UNIX, true, false},
    {"dmesg -c", UNIX, true, false},
    {"dmesg -Tn 1", UNIX, true, false},
    {"date -s 2020-01-01", UNIX, true, false},
    {"date 010112002001", UNIX, true, false},
    {"date --se=x", UNIX, true, false},
    {"hostname NOMBRE", UNIX, true, false},
    {"hostname -F f", UNIX, true, false},
    {"ifconfig lo 10.9.9.9", UNIX, true, false},
    {"ifconfig lo mtu 100", UNIX, true, false},
    {"ifconfig lo -arp", UNIX, true, false},
    {"resolvectl dns lo 1.2.3.4", UNIX, true, false},
    {"resolvectl revert lo", UNIX, true, false},
    {"resolvectl flush-caches", UNIX, true, false},
    {"echo (Remove-Item C:\\x -Recurse)", WIN, true, false},
    {"sort.exe /o F", WIN, true, false},
    {"SORT /O F", WIN, true, false},
    {"Get-Process #'\nRemove-Item x", WIN, true, false},
    {"gpresult /h F", WIN, true, false},
    {"nltest /shutdown:x", WIN, true, false},
    {"ping host &", WIN, true, false},
    // Ordinary reads stay automatic.
    {"ip route get 1.1.1.1", UNIX, true, true},
    {"nmcli -t -f NAME,TYPE c show", UNIX, true, true},
    {"nmcli", UNIX, true, true},
    {"nmcli radio wifi", UNIX, true, true},
    {"journalctl -u cups -n 50 --no-pager", UNIX, true, true},
    {"dmesg -T", UNIX, true, true},
    {"sort -t: -k3 -n /etc/passwd", UNIX, true, true},
    {"uniq -c f", UNIX, true, true},
    {"uniq -f 1 a", UNIX, true, true},
    {"date +%s", UNIX, true, true},
    {"date -d yesterday", UNIX, true, true},
    {"hostname -I", UNIX, true, true},
    {"hostname -f", UNIX, true, true},
    {"ss -tulpn", UNIX, true, true},
    {"ss -d", UNIX, true, true},
    {"file -c x", UNIX, true, true},
    {"find /var/log -name '*.log' -mtime -1", UNIX, true, true},
    {"ifconfig eth0", UNIX, true, true},
    {"resolvectl status", UNIX, true, true},
    {"resolvectl dns eth0", UNIX, true, true},
    {"LS\t-LA", UNIX, true, true},
    {"sort x /o", UNIX, true, true},
    {"gpresult /r", WIN, true, true},
    {"Get-ChildItem C:\\Users | Sort-Object Length", WIN, true, true},
    // A Kelvin sign (U+212A) is not lower-cased to "k": the word is unknown.
    {"LSBL\u212A", UNIX, false, false},
    {"LSBLK", UNIX, true, true},
};

TEST(Lectura, TablaDeLaCompuerta) {
    for (const auto& c : CASOS) {
        SCOPED_TRACE("«" + c.texto + "» " + (c.unix ? "unix" : "windows"));
        auto segmentos = partir_comando(c.texto);
        if (c.segmentos) {
            EXPECT_EQ(segmentos, *c.segmentos);
        }
        EXPECT_EQ(!segmentos.empty() && comando_solo_lectura(segmentos, c.unix), c.lectura);
        EXPECT_EQ(corre_sin_aprobacion(PeticionHerramienta{"t", c.texto, "", false}, c.unix), c.automatico);
    }
}

TEST(Lectura, PalabrasSinComillasYEnMinusculas) {
    EXPECT_EQ(palabras_de_comando("echo 'a; rm x'"), (std::vector<std::string>{"echo", "a;", "rm", "x"}));
    EXPECT_EQ(palabras_de_comando("\"\" 'ÁÉ'\u00A0Ñ"), (std::vector<std::string>{"", "áé", "ñ"}));
}

TEST(Lectura, UnaCapturaSiempreEsperaAprobacion) {
    EXPECT_FALSE(corre_sin_aprobacion(PeticionHerramienta{"t", "ls", "", true}, true));
}

}  // namespace

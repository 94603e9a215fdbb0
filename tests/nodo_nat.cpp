// NAT traversal for real, between network namespaces this test creates (it
// needs root, `ip` and `nft`): a "public" namespace with the relay server, two
// routers that masquerade, and one endpoint behind each router. The endpoints
// run as child processes of this program inside their namespaces.
#include "nodo/nodo.hpp"

#include "asincronia/runtime.hpp"
#include "proto/marco.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

namespace {

using namespace brinvel;
using namespace brinvel::nodo;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
namespace asio = boost::asio;

const std::string ALPN = "dalvaro/brinvel/1";
const std::string IP_RELEVO = "203.0.113.1";

std::string hex(std::span<const uint8_t> b) {
    std::string s;
    for (uint8_t x : b) {
        static const char* d = "0123456789abcdef";
        s += d[x >> 4];
        s += d[x & 15];
    }
    return s;
}

std::array<uint8_t, 32> de_hex(const std::string& s) {
    std::array<uint8_t, 32> r{};
    for (size_t i = 0; i < 32 && 2 * i + 1 < s.size(); ++i) r[i] = uint8_t(std::stoi(s.substr(2 * i, 2), nullptr, 16));
    return r;
}

std::string entorno(const char* n) {
    const char* v = std::getenv(n);
    return v ? v : "";
}

// ---------------------------------------------------------------- child: one endpoint

asio::awaitable<void> dormir(std::chrono::milliseconds d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(asio::use_awaitable);
}

asio::awaitable<bool> esperar_directo(Conexion& c, std::chrono::milliseconds limite) {
    for (auto fin = std::chrono::steady_clock::now() + limite; std::chrono::steady_clock::now() < fin;) {
        auto cam = c.caminos();
        if (cam.elegido && cam.elegido->directo) co_return true;
        co_await dormir(50ms);
    }
    co_return false;
}

// Prints "CLAVE valor" lines that the parent reads.
asio::awaitable<void> papel(Nodo& nodo, std::string papel, LlavePublica otro) {
    auto informe = [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 100 && !nodo.informe_red(); ++i) co_await dormir(50ms);
        auto inf = nodo.informe_red();
        std::printf("INFORME %s\n", !inf                   ? "ausente"
                                    : !inf->mapeo_varia_v4 ? "sin-medir"
                                    : *inf->mapeo_varia_v4 ? "varia"
                                                           : "fijo");
    };
    co_await informe();
    std::shared_ptr<Conexion> c;
    if (papel == "escuchar") {
        auto i = co_await nodo.aceptar();
        if (i) {
            auto r = co_await i->establecer();
            if (r) c = *r;
        }
    } else {
        DireccionNodo d{otro, std::nullopt};
        auto r = co_await nodo.marcar(d, ALPN);
        if (!r) std::printf("ERROR %s\n", r.error().mostrar().c_str());
        if (r) c = *r;
    }
    if (!c) {
        std::printf("SESION falla\n");
        co_return;
    }
    bool directo = co_await esperar_directo(*c, 10s);
    // A round trip on a stream, whichever way the packets go.
    bool ok = false;
    if (papel == "marcar") {
        auto bi = co_await c->abrir_bi();
        if (bi) {
            std::vector<uint8_t> hola(100000, 7), vuelta(100000);
            ok = co_await bi->envio->escribir_todo(hola) && co_await bi->recepcion->leer_exacto(vuelta) &&
                 vuelta == hola;
        }
        c->cerrar(0, "fin");
    } else {
        auto bi = co_await c->aceptar_bi();
        if (bi) {
            std::vector<uint8_t> buf(100000);
            ok = co_await bi->recepcion->leer_exacto(buf) && co_await bi->envio->escribir_todo(buf);
        }
        co_await c->cerrada();
    }
    std::printf("CAMINO %s\nSESION %s\n", directo ? "directo" : "relevo", ok ? "ok" : "falla");
}

int correr_hijo() {
    Runtime rt(2);
    OpcionesNodo o;
    o.ca_extra = entorno("BRINVEL_NAT_CA");
    DireccionRelevo dir{entorno("BRINVEL_NAT_RELEVO"), PUERTO_RELEVO_QUIC, PUERTO_STUN_SECUNDARIO};
    auto n = Nodo::crear(rt.ejecutor(), de_hex(entorno("BRINVEL_NAT_SECRETO")), {ALPN}, dir, o);
    if (!n) {
        std::printf("ERROR %s\n", n.error().mostrar().c_str());
        return 1;
    }
    auto nodo = *n;
    auto principal = [&]() -> asio::awaitable<void> {
        auto en_linea = co_await (nodo->esperar_en_linea() || dormir(15s));
        if (en_linea.index() != 0) std::printf("ERROR sin relevo\n");
        // The parent starts the dialer only once the listener is there.
        std::printf("EN_LINEA %s\n", en_linea.index() == 0 ? "si" : "no");
        std::fflush(stdout);
        LlavePublica otro;
        otro.bytes = de_hex(entorno("BRINVEL_NAT_PAR"));
        co_await papel(*nodo, entorno("BRINVEL_NAT_PAPEL"), otro);
        co_await nodo->cerrar();
    };
    auto f = asio::co_spawn(rt.ejecutor(), principal(), asio::use_future);
    if (f.wait_for(60s) != std::future_status::ready) {
        std::printf("ERROR tiempo agotado\n");
        std::fflush(stdout);
        std::_Exit(1);
    }
    std::fflush(stdout);
    return 0;
}

// The endpoint processes are this same program, started with BRINVEL_NAT_PAPEL set.
const int HIJO = [] {
    if (entorno("BRINVEL_NAT_PAPEL").empty()) return 0;
    std::_Exit(correr_hijo());
}();

// ---------------------------------------------------------------- parent: the network

int sh(const std::string& orden) { return std::system(("{\nset -e\n" + orden + "\n} >/dev/null 2>&1").c_str()); }

struct Proceso {
    pid_t pid = -1;
    int salida = -1;    // read end of its stdout
    std::string leido;  // what was read of it before its end
};

Proceso lanzar(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    int tubo[2];
    if (pipe(tubo) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(tubo[1], 1);
        close(tubo[0]);
        close(tubo[1]);
        for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(tubo[1]);
    return {pid, tubo[0], {}};
}

// Reads `p`'s output until a line starts with `clave` (true), or it ends.
bool esperar_linea(Proceso& p, const std::string& clave) {
    char buf[4096];
    for (;;) {
        if (p.leido.starts_with(clave) || p.leido.find("\n" + clave) != std::string::npos) return true;
        ssize_t n = read(p.salida, buf, sizeof buf);
        if (n <= 0) return false;
        p.leido.append(buf, size_t(n));
    }
}

std::string esperar_salida(Proceso& p) {
    std::string s = std::move(p.leido);
    char buf[4096];
    ssize_t n;
    while ((n = read(p.salida, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
    close(p.salida);
    waitpid(p.pid, nullptr, 0);
    return s;
}

std::map<std::string, std::string> claves(const std::string& salida) {
    std::map<std::string, std::string> r;
    std::istringstream in(salida);
    std::string linea;
    while (std::getline(in, linea)) {
        auto sp = linea.find(' ');
        if (sp != std::string::npos) r[linea.substr(0, sp)] = linea.substr(sp + 1);
    }
    return r;
}

class NatReal : public ::testing::Test {
protected:
    std::string sufijo = std::to_string(getpid());
    std::string pub = "bvnp" + sufijo, r1 = "bvnr1" + sufijo, r2 = "bvnr2" + sufijo, h1 = "bvnh1" + sufijo,
                h2 = "bvnh2" + sufijo;
    std::filesystem::path carpeta;
    Proceso relevo;

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "hace falta root para crear espacios de red (ip netns) y reglas NAT";
        if (sh("command -v ip && command -v nft && command -v openssl") != 0)
            GTEST_SKIP() << "faltan ip, nft u openssl";
        if (sh("ip netns add " + pub) != 0) GTEST_SKIP() << "no se pueden crear espacios de red aquí";
        ASSERT_GE(sodium_init(), 0);
        char plantilla[] = "/tmp/brinvel-nat-XXXXXX";
        ASSERT_NE(mkdtemp(plantilla), nullptr);
        carpeta = plantilla;
    }

    void TearDown() override {
        if (relevo.pid > 0) {
            kill(relevo.pid, SIGTERM);
            esperar_salida(relevo);
        }
        for (auto& ns : {h1, h2, r1, r2, pub}) sh("ip netns del " + ns);
        if (!carpeta.empty()) std::filesystem::remove_all(carpeta);
    }

    // Two homes behind their own routers; `simetrica`: the routers pick a new
    // public port for every destination; `mtu_hogar`: the homes' links carry
    // IP packets up to this size (0: the links' default, 1,500).
    void armar_red(bool simetrica, int mtu_hogar = 0) {
        auto en = [](const std::string& ns) { return "ip netns exec " + ns + " "; };
        std::string o;
        for (auto& ns : {r1, r2, h1, h2}) o += "ip netns add " + ns + "; ";
        o += "ip -n " + pub + " link set lo up; ip -n " + pub + " link add br0 type bridge; ip -n " + pub +
             " link set br0 up; ip -n " + pub + " addr add " + IP_RELEVO + "/24 dev br0; ";
        for (int i : {1, 2}) {
            std::string r = i == 1 ? r1 : r2, h = i == 1 ? h1 : h2, n = std::to_string(i);
            o += "ip link add w0 netns " + r + " type veth peer name p" + n + " netns " + pub + "; ";
            o += "ip -n " + pub + " link set p" + n + " master br0 up; ";
            o += "ip -n " + r + " addr add 203.0.113.1" + n + "/24 dev w0; ip -n " + r + " link set w0 up; ip -n " + r +
                 " link set lo up; ";
            o += "ip link add l0 netns " + r + " type veth peer name e0 netns " + h + "; ";
            o += "ip -n " + r + " addr add 10.0." + n + ".1/24 dev l0; ip -n " + r + " link set l0 up; ";
            o += "ip -n " + h + " addr add 10.0." + n + ".2/24 dev e0; ip -n " + h + " link set e0 up; ip -n " + h +
                 " link set lo up; ip -n " + h + " route add default via 10.0." + n + ".1; ";
            if (mtu_hogar) {
                auto m = std::to_string(mtu_hogar);
                o += "ip -n " + h + " link set e0 mtu " + m + "; ip -n " + r + " link set l0 mtu " + m + "; ";
            }
            o += en(r) + "sysctl -qw net.ipv4.ip_forward=1; ";
            o += en(r) + "nft add table ip nat; ";
            o += en(r) + "nft add chain ip nat post '{ type nat hook postrouting priority 100 ; }'; ";
            o += en(r) + "nft add rule ip nat post oifname w0 masquerade" + (simetrica ? " fully-random" : "") + "; ";
            // As home routers do: nothing new gets in from outside (so a stray
            // packet leaves no state behind that would disturb the mapping).
            o += en(r) + "nft add table inet filtro; ";
            o += en(r) + "nft add chain inet filtro entrada '{ type filter hook input priority 0 ; }'; ";
            o += en(r) + "nft add rule inet filtro entrada iifname w0 ct state new drop; ";
        }
        ASSERT_EQ(sh(o), 0) << "no se pudo armar la red: " << o;
    }

    // Counts, in both routers, the UDP packets they pass on that are longer
    // than `largos` bytes (the IP packet, after any reassembly). The homes'
    // links split runs of packets (GSO) before they leave, so the routers see
    // every packet as it is on the wire.
    void contar_udp(const std::vector<int>& largos) {
        std::string o;
        for (auto& h : {h1, h2}) o += "ip -n " + h + " link set dev e0 gso_max_segs 1; ";
        for (auto& r : {r1, r2}) {
            std::string en = "ip netns exec " + r + " ";
            o += en + "nft add table inet medida; ";
            o += en + "nft add chain inet medida paso '{ type filter hook forward priority 0 ; }'; ";
            for (int l : largos)
                o += en + "nft add rule inet medida paso meta l4proto udp ip length gt " + std::to_string(l) +
                     " counter; ";
        }
        ASSERT_EQ(sh(o), 0) << o;
    }

    // The packets each counter of contar_udp() saw, both routers together.
    std::vector<long> contados(size_t n) {
        std::vector<long> r(n, 0);
        for (auto& ns : {r1, r2}) {
            FILE* f = popen(("ip netns exec " + ns + " nft list chain inet medida paso").c_str(), "r");
            if (!f) continue;
            std::string texto;
            char buf[4096];
            size_t k;
            while ((k = fread(buf, 1, sizeof buf, f)) > 0) texto.append(buf, k);
            pclose(f);
            size_t i = 0;
            for (size_t pos = 0; i < n && (pos = texto.find("packets ", pos)) != std::string::npos; ++i) {
                pos += 8;
                r[i] += std::stol(texto.substr(pos));
            }
        }
        return r;
    }

    // A CA and a certificate for the relay's address in the public namespace.
    void certificado() {
        auto c = carpeta.string();
        std::string o = "cd '" + c +
                        "'; openssl req -x509 -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:P-256 -keyout ca.key "
                        "-out ca.pem -days 2 -subj '/CN=prueba NAT' -addext basicConstraints=critical,CA:TRUE; "
                        "openssl req -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:P-256 -keyout servidor.key "
                        "-out servidor.csr -subj '/CN=relevo'; "
                        "printf 'subjectAltName=IP:" +
                        IP_RELEVO +
                        "\\n' > ext.cnf; openssl x509 -req -in servidor.csr -CA ca.pem -CAkey ca.key "
                        "-CAcreateserial -out servidor.pem -days 2 -extfile ext.cnf";
        ASSERT_EQ(sh(o), 0);
    }

    void arrancar_relevo() {
        relevo = lanzar(
            {"ip", "netns", "exec", pub, BRINVEL_RELEVO_EXE, "--certificado", (carpeta / "servidor.pem").string(),
             "--llave", (carpeta / "servidor.key").string(), "--escuchar", IP_RELEVO + ":7841", "--silencioso"},
            {});
        ASSERT_GT(relevo.pid, 0);
        // Up once it accepts TCP.
        for (int i = 0; i < 100; ++i) {
            if (sh("ip netns exec " + h1 + " bash -c 'exec 3<>/dev/tcp/" + IP_RELEVO + "/7841'") == 0) return;
            std::this_thread::sleep_for(50ms);
        }
        FAIL() << "el relevo no arrancó";
    }

    // Runs both endpoints; their reports, listener first.
    std::pair<std::map<std::string, std::string>, std::map<std::string, std::string>> sesion() {
        std::array<uint8_t, 32> s1, s2;
        randombytes_buf(s1.data(), 32);
        randombytes_buf(s2.data(), 32);
        Secreto sec1 = s1;
        auto l1 = llave_de_secreto(sec1);
        std::map<std::string, std::string> comun = {{"BRINVEL_NAT_RELEVO", "https://" + IP_RELEVO + ":7841"},
                                                    {"BRINVEL_NAT_CA", (carpeta / "ca.pem").string()}};
        auto e1 = comun, e2 = comun;
        e1["BRINVEL_NAT_PAPEL"] = "escuchar";
        e1["BRINVEL_NAT_SECRETO"] = hex(s1);
        e2["BRINVEL_NAT_PAPEL"] = "marcar";
        e2["BRINVEL_NAT_SECRETO"] = hex(s2);
        e2["BRINVEL_NAT_PAR"] = hex(l1.bytes);
        std::string yo = std::filesystem::read_symlink("/proc/self/exe").string();
        auto p1 = lanzar({"ip", "netns", "exec", h1, yo}, e1);
        // The listener reaches the relay first (it ends within its own bound).
        esperar_linea(p1, "EN_LINEA ");
        auto p2 = lanzar({"ip", "netns", "exec", h2, yo}, e2);
        auto a = esperar_salida(p1);
        auto b = esperar_salida(p2);
        std::cout << "escucha:\n" << a << "marca:\n" << b;
        return {claves(a), claves(b)};
    }
};

TEST_F(NatReal, ConNatIndependienteDelDestinoElCaminoSeVuelveDirecto) {
    ASSERT_NO_FATAL_FAILURE(armar_red(false));
    ASSERT_NO_FATAL_FAILURE(certificado());
    ASSERT_NO_FATAL_FAILURE(arrancar_relevo());
    auto [a, b] = sesion();
    for (auto* r : {&a, &b}) {
        EXPECT_EQ((*r)["SESION"], "ok");
        EXPECT_EQ((*r)["CAMINO"], "directo");
        EXPECT_EQ((*r)["INFORME"], "fijo");
    }
}

TEST_F(NatReal, ConNatSimetricoEnLosDosLadosSigueElRelevoYElInformeLoDice) {
    ASSERT_NO_FATAL_FAILURE(armar_red(true));
    ASSERT_NO_FATAL_FAILURE(certificado());
    ASSERT_NO_FATAL_FAILURE(arrancar_relevo());
    auto [a, b] = sesion();
    for (auto* r : {&a, &b}) {
        EXPECT_EQ((*r)["SESION"], "ok");
        EXPECT_EQ((*r)["CAMINO"], "relevo");
        EXPECT_EQ((*r)["INFORME"], "varia");
    }
}

// On a direct route between two computers, packets take the size the route
// carries, not QUIC's minimum; on links that carry less, they fit them.
class NatMtu : public NatReal, public ::testing::WithParamInterface<int> {};

TEST_P(NatMtu, ElCaminoDirectoUsaPaquetesDelTamanoQueLlevaLaRuta) {
    constexpr int MINIMO_QUIC = 1200 + 28;  // IP length of a packet of QUIC's smallest size
    const int mtu = GetParam();
    ASSERT_NO_FATAL_FAILURE(armar_red(false, mtu));
    ASSERT_NO_FATAL_FAILURE(certificado());
    ASSERT_NO_FATAL_FAILURE(arrancar_relevo());
    ASSERT_NO_FATAL_FAILURE(contar_udp({MINIMO_QUIC, mtu}));
    auto [a, b] = sesion();
    for (auto* r : {&a, &b}) {
        EXPECT_EQ((*r)["SESION"], "ok");
        EXPECT_EQ((*r)["CAMINO"], "directo");
    }
    auto n = contados(2);
    EXPECT_GT(n[0], 0) << "ningún paquete pasó del tamaño mínimo de QUIC";
    std::cout << "paquetes UDP de más de " << MINIMO_QUIC << " bytes: " << n[0] << "; de más de " << mtu << ": " << n[1]
              << "\n";
    EXPECT_EQ(n[1], 0) << "paquetes más largos de lo que lleva la ruta (salieron en fragmentos)";
}

INSTANTIATE_TEST_SUITE_P(Enlaces, NatMtu, ::testing::Values(1500, 1400));

}  // namespace

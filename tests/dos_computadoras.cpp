// Two computers and a server host, set up as the README's "Two computers"
// says, out of network namespaces this test creates (it needs root, `ip` and
// `nft`): the relay and the directory on the server host's own address, with
// a certificate made by servidores/certificado.sh for that address; the
// technician's computer on the same network; the helped computer behind a
// router that masquerades. Each program runs in its computer's namespace on
// its own X display, pointed at the servers through BRINVEL_RELEVO,
// BRINVEL_CA_EXTRA and the "directorio" key of ajustes.json.
#include "apoyo/sesion_abierta.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

using namespace prueba;
using namespace std::chrono_literals;

namespace {

const std::string IP_SERVIDOR = "203.0.113.1";
const std::string IP_TECNICO = "203.0.113.20";
const std::string IP_ROUTER = "203.0.113.11";
constexpr auto PLAZO_SERVIDOR = 60s;

int sh(const std::string& orden) { return std::system(("{\nset -e\n" + orden + "\n} >/dev/null 2>&1").c_str()); }

class DosComputadoras : public ::testing::Test {
protected:
    std::string sufijo = std::to_string(getpid());
    std::string servidor = "bvds" + sufijo, tecnico = "bvdt" + sufijo, router = "bvdr" + sufijo,
                ayudado = "bvda" + sufijo;
    bool red = false;
    Proceso directorio, relevo;

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "hace falta root para crear espacios de red (ip netns) y reglas NAT";
        if (sh("command -v ip && command -v nft && command -v openssl") != 0) GTEST_SKIP() << "faltan ip, nft u openssl";
        if (auto falta = falta_herramienta()) GTEST_SKIP() << "falta " << *falta << " (scripts/preparar.sh lo instala)";
        if (sh("ip netns add " + servidor) != 0) GTEST_SKIP() << "no se pueden crear espacios de red aquí";
        red = true;
        ASSERT_GE(sodium_init(), 0);
    }

    void TearDown() override {
        rig.detener();
        DosProgramas::matar(relevo.pid);
        DosProgramas::matar(directorio.pid);
        if (red)
            for (auto& ns : {ayudado, router, tecnico, servidor}) sh("ip netns del " + ns);
    }

    // The server host and the technician on one network; the helped computer
    // behind a home router (masquerade; nothing new gets in from outside).
    void armar_red() {
        std::string o;
        for (auto& ns : {tecnico, router, ayudado}) o += "ip netns add " + ns + "; ";
        for (auto& ns : {servidor, tecnico, router, ayudado}) o += "ip -n " + ns + " link set lo up; ";
        o += "ip -n " + servidor + " link add br0 type bridge; ip -n " + servidor + " link set br0 up; ";
        o += "ip -n " + servidor + " addr add " + IP_SERVIDOR + "/24 dev br0; ";
        for (auto [ns, ip, n] : {std::tuple{tecnico, IP_TECNICO, "1"}, std::tuple{router, IP_ROUTER, "2"}}) {
            o += "ip link add w0 netns " + ns + " type veth peer name p" + n + " netns " + servidor + "; ";
            o += "ip -n " + servidor + " link set p" + n + " master br0 up; ";
            o += "ip -n " + ns + " addr add " + ip + "/24 dev w0; ip -n " + ns + " link set w0 up; ";
        }
        o += "ip link add l0 netns " + router + " type veth peer name e0 netns " + ayudado + "; ";
        o += "ip -n " + router + " addr add 10.0.1.1/24 dev l0; ip -n " + router + " link set l0 up; ";
        o += "ip -n " + ayudado + " addr add 10.0.1.2/24 dev e0; ip -n " + ayudado + " link set e0 up; ";
        o += "ip -n " + ayudado + " route add default via 10.0.1.1; ";
        const std::string en = "ip netns exec " + router + " ";
        o += en + "sysctl -qw net.ipv4.ip_forward=1; ";
        o += en + "nft add table ip nat; ";
        o += en + "nft add chain ip nat post '{ type nat hook postrouting priority 100 ; }'; ";
        o += en + "nft add rule ip nat post oifname w0 masquerade; ";
        o += en + "nft add table inet filtro; ";
        o += en + "nft add chain inet filtro entrada '{ type filter hook input priority 0 ; }'; ";
        o += en + "nft add rule inet filtro entrada iifname w0 ct state new drop; ";
        ASSERT_EQ(sh(o), 0) << "no se pudo armar la red: " << o;
    }

    // The server host, as the README's commands run it: a certificate for
    // its address, the directory on every address and the relay on [::]:7841.
    void arrancar_servidores() {
        const auto cert = rig.carpeta / "servidor";
        ASSERT_EQ(ejecutar({"bash", BRINVEL_GUION_CERTIFICADO, cert.string(), IP_SERVIDOR}), 0);
        const std::string pem = (cert / "servidor.pem").string(), llave = (cert / "servidor.key").string();
        const auto reg_dir = rig.carpeta / "directorio.log", reg_relevo = rig.carpeta / "relevo.log";
        directorio = lanzar_orden({"ip", "netns", "exec", servidor, BRINVEL_DIRECTORIO_EXE, "--direccion", "::",
                                   "--certificado", pem, "--llave", llave, "--base",
                                   (rig.carpeta / "directorio.sqlite").string()},
                                  {}, reg_dir.string());
        relevo = lanzar_orden({"ip", "netns", "exec", servidor, BRINVEL_RELEVO_EXE, "--escuchar", "[::]:7841",
                               "--certificado", pem, "--llave", llave},
                              {}, reg_relevo.string());
        ASSERT_TRUE(esperar_linea(reg_dir, "escuchando en", PLAZO_SERVIDOR)) << leer(reg_dir);
        ASSERT_TRUE(esperar_linea(reg_relevo, "escuchando en", PLAZO_SERVIDOR)) << leer(reg_relevo);
        // What each computer is told: the host's address and the CA's file.
        rig.ca = (cert / "ca.pem").string();
        rig.url_directorio = "https://" + IP_SERVIDOR + ":7843";
        rig.url_relevo = "https://" + IP_SERVIDOR + ":7841";
    }

    // Waits, from the technician's computer, until the directory knows the
    // helped computer's code (it registers once it starts).
    bool esperar_anotado() {
        bool anotado = false;
        std::thread desde_el_tecnico([&] {
            const int fd = ::open(("/run/netns/" + tecnico).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return;
            if (::setns(fd, CLONE_NEWNET) == 0) anotado = rig.esperar_anotado();
            ::close(fd);
        });
        desde_el_tecnico.join();
        return anotado;
    }

    DosProgramas rig{[] {
        DosProgramas::Opciones o;
        o.programas = false;
        o.servidores = false;
        return o;
    }()};
};

// The session opens between the two computers and the helped screen reaches
// the technician's view.
TEST_F(DosComputadoras, ConLosServidoresEnOtroEquipoLaSesionAbreYSeVeLaPantalla) {
    ASSERT_NO_FATAL_FAILURE(armar_red());
    ASSERT_NO_FATAL_FAILURE(arrancar_servidores());
    ASSERT_EQ(rig.arrancar(), "");
    rig.tecnico.envoltura = {"ip", "netns", "exec", tecnico};
    rig.ayudado.envoltura = {"ip", "netns", "exec", ayudado};
    rig.arrancar_programa(rig.ayudado);
    rig.arrancar_programa(rig.tecnico);
    ASSERT_TRUE(esperar_anotado()) << "el equipo ayudado no se anotó en el directorio:\n" << rig.registro(rig.ayudado);

    X11 xa(rig.ayudado.pantalla()), xt(rig.tecnico.pantalla());
    SesionAbierta s;
    ASSERT_EQ(abrir_sesion(rig, xt, xa, s), "") << "\ntécnico:\n"
                                                << rig.registro(rig.tecnico) << "\nayudado:\n"
                                                << rig.registro(rig.ayudado);
    Cuadrantes cuadrantes(xa.d());
    std::array<int, 4> rect{};
    EXPECT_EQ(esperar_cuadrantes(xt, s.tecnico, xa.d(), rect), "");
}

}  // namespace

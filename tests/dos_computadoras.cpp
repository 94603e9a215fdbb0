// Two computers and a server host, set up as the README's "Two computers"
// says, out of network namespaces this test creates (it needs root, `ip`,
// `nft` and `unshare`): the relay and the directory on the server host's own
// address, with a certificate made by servidores/certificado.sh for that
// address; the technician's computer on the same network; the helped
// computer behind a router that masquerades. Each computer runs the program
// installed with `cmake --install` into a scratch prefix, started as the
// desktop starts it: the Exec line of its installed desktop entry, with an
// environment that holds nothing of ours. The helped computer finds the
// servers in the system-wide /etc/brinvel/servidores.json (/etc is an
// overlay in its own mount namespace, so the machine's stays untouched),
// the technician's in servidores.json in its data folder.
#include "apoyo/sesion_abierta.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

using namespace prueba;
using namespace std::chrono_literals;

namespace {

const std::string IP_SERVIDOR = "203.0.113.1";
const std::string IP_TECNICO = "203.0.113.20";
const std::string IP_ROUTER = "203.0.113.11";
constexpr auto PLAZO_SERVIDOR = 60s;

int sh(const std::string& orden) { return std::system(("{\nset -e\n" + orden + "\n} >/dev/null 2>&1").c_str()); }

// The words of a desktop entry's Exec line: double quotes group, field codes
// (%U, %f…) are dropped.
std::vector<std::string> orden_de_entrada(const std::filesystem::path& entrada) {
    std::ifstream f(entrada);
    std::string linea;
    while (std::getline(f, linea) && !linea.starts_with("Exec=")) {}
    std::vector<std::string> palabras;
    std::string actual;
    bool comillas = false, hay = false;
    for (size_t i = 5; i < linea.size(); ++i) {
        const char c = linea[i];
        if (c == '"') {
            comillas = !comillas;
            hay = true;
        } else if (c == '\\' && comillas && i + 1 < linea.size()) {
            actual += linea[++i];
        } else if (c == ' ' && !comillas) {
            if (hay && !(actual.size() == 2 && actual[0] == '%')) palabras.push_back(actual);
            actual.clear();
            hay = false;
        } else {
            actual += c;
            hay = true;
        }
    }
    if (hay && !(actual.size() == 2 && actual[0] == '%')) palabras.push_back(actual);
    return palabras;
}

class DosComputadoras : public ::testing::Test {
protected:
    std::string sufijo = std::to_string(getpid());
    std::string servidor = "bvds" + sufijo, tecnico = "bvdt" + sufijo, router = "bvdr" + sufijo,
                ayudado = "bvda" + sufijo;
    bool red = false;
    Proceso directorio, relevo;

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "hace falta root para crear espacios de red (ip netns) y reglas NAT";
        if (sh("command -v ip && command -v nft && command -v openssl") != 0)
            GTEST_SKIP() << "faltan ip, nft u openssl";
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
        directorio =
            lanzar_orden({"ip", "netns", "exec", servidor, BRINVEL_DIRECTORIO_EXE, "--direccion", "::", "--certificado",
                          pem, "--llave", llave, "--base", (rig.carpeta / "directorio.sqlite").string()},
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

    // The program installed as the README says, into a scratch prefix.
    void instalar() {
        prefijo = rig.carpeta / "prefijo";
        ASSERT_EQ(ejecutar({"cmake", "--install", BRINVEL_CONSTRUCCION, "--prefix", prefijo.string()}), 0);
        orden_programa = orden_de_entrada(prefijo / "share/applications/com.dalvaro.brinvel.desktop");
        ASSERT_FALSE(orden_programa.empty());
        ASSERT_EQ(orden_programa[0], (prefijo / "bin/brinvel").string());
    }

    // What a computer is told about the servers, as an administrator writes it.
    std::string configuracion(const std::string& ca) const {
        return "{\"directorio\": \"" + rig.url_directorio + "\", \"relevo\": \"" + rig.url_relevo +
               "\", \"ca_extra\": \"" + ca + "\"}\n";
    }

    // Starts one computer's installed program from the desktop entry's Exec
    // line, with only what a desktop session gives: no variable of ours and
    // no "directorio" in ajustes.json. `preparar`: shell run first, inside
    // the computer's own mount namespace.
    void arrancar_instalado(DosProgramas::Lado& l, const std::string& ns, const std::string& preparar) {
        brinvel::Ajustes a;
        a.tecnico = "Técnica de Prueba";
        escribir(l.datos() / "ajustes.json", brinvel::texto_ajustes(a));
        std::vector<std::string> orden = {"ip",
                                          "netns",
                                          "exec",
                                          ns,
                                          "unshare",
                                          "--mount",
                                          "--propagation",
                                          "private",
                                          "sh",
                                          "-c",
                                          "set -e\n" + preparar + "\nexec \"$@\"",
                                          "_",
                                          "env",
                                          "-i",
                                          "PATH=/usr/bin:/bin",
                                          "LANG=C.UTF-8",
                                          "DISPLAY=" + l.pantalla(),
                                          "HOME=" + l.casa.string(),
                                          "XDG_DATA_HOME=" + (l.casa / "datos").string(),
                                          "XDG_CONFIG_HOME=" + (l.casa / "config").string()};
        orden.insert(orden.end(), orden_programa.begin(), orden_programa.end());
        l.programa = lanzar_orden(orden, {}, l.registro.string());
    }

    // The helped computer's program, told the servers by the administrator's
    // file (with the CA beside it) in its own /etc.
    void arrancar_ayudado_instalado() {
        const auto etc = rig.carpeta / "etc-ayudado";
        std::filesystem::create_directories(etc);
        escribir(etc / "servidores.json", configuracion("ca.pem"));
        std::filesystem::copy_file(rig.ca, etc / "ca.pem", std::filesystem::copy_options::overwrite_existing);
        const std::string capa = (rig.carpeta / "capa-etc").string();
        std::filesystem::create_directories(capa);
        arrancar_instalado(rig.ayudado, ayudado,
                           "mount -t tmpfs capa '" + capa + "'\nmkdir '" + capa + "/arriba' '" + capa +
                               "/trabajo'\nmount -t overlay capa -o lowerdir=/etc,upperdir='" + capa +
                               "/arriba',workdir='" + capa + "/trabajo' /etc\nmkdir -p /etc/brinvel\ncp '" +
                               etc.string() + "'/* /etc/brinvel/");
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

    std::filesystem::path prefijo;
    std::vector<std::string> orden_programa;
    DosProgramas rig{[] {
        DosProgramas::Opciones o;
        o.programas = false;
        o.servidores = false;
        return o;
    }()};
};

// The session opens between the two computers, each running the installed
// program started from its desktop entry, and the helped screen reaches the
// technician's view.
TEST_F(DosComputadoras, ConLosServidoresEnOtroEquipoLaSesionAbreYSeVeLaPantalla) {
    ASSERT_NO_FATAL_FAILURE(armar_red());
    ASSERT_NO_FATAL_FAILURE(arrancar_servidores());
    ASSERT_NO_FATAL_FAILURE(instalar());
    ASSERT_EQ(rig.arrancar(), "");
    ASSERT_NO_FATAL_FAILURE(arrancar_ayudado_instalado());
    // The technician: its own file in its data folder.
    escribir(rig.tecnico.datos() / "servidores.json", configuracion(rig.ca));
    arrancar_instalado(rig.tecnico, tecnico, "true");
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

// What the helped person reads follows the relay link: with the computer's
// network gone, the header's pill turns from "En línea" (green dot) to
// "Sólo red local" (amber dot) and the code's state to "no disponible ahora"
// (amber); with the network back, both return. Nothing the program prints
// meanwhile is a library's English.
TEST_F(DosComputadoras, LaPildoraYElCodigoSiguenAlEnlaceConElRelevo) {
    ASSERT_NO_FATAL_FAILURE(armar_red());
    ASSERT_NO_FATAL_FAILURE(arrancar_servidores());
    ASSERT_NO_FATAL_FAILURE(instalar());
    ASSERT_EQ(rig.arrancar(), "");
    ASSERT_NO_FATAL_FAILURE(arrancar_ayudado_instalado());
    X11 xa(rig.ayudado.pantalla());
    auto w = xa.buscar(TITULO_PROGRAMA, std::chrono::seconds(60));
    ASSERT_TRUE(w) << rig.registro(rig.ayudado);

    constexpr uint32_t PUNTO_EN_LINEA = 0x16a34a, PUNTO_SIN_RED = 0xa16207, NO_DISPONIBLE = 0xfbbf24;
    constexpr int ALTO_ENCABEZADO = 58;
    // Pixels of `color` in the header's right half, or in the left card.
    auto cuenta = [](const ImagenX& i, uint32_t color, bool encabezado) {
        int n = 0;
        const int y0 = encabezado ? 0 : ALTO_ENCABEZADO, y1 = encabezado ? ALTO_ENCABEZADO : i.alto;
        const int x0 = encabezado ? i.ancho / 2 : 0, x1 = encabezado ? i.ancho : i.ancho / 2;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += (i.en(x, y) & 0xffffff) == color;
        return n;
    };
    ImagenX imagen;
    auto muestra = [&](bool en_linea) {
        return esperar(
            [&] {
                imagen = xa.imagen(*w);
                if (imagen.vacia()) return false;
                const bool verde = cuenta(imagen, PUNTO_EN_LINEA, true) > 0,
                           ambar = cuenta(imagen, PUNTO_SIN_RED, true) > 0;
                const bool codigo_caido = cuenta(imagen, NO_DISPONIBLE, false) > 0;
                return en_linea ? verde && !ambar && !codigo_caido : ambar && !verde && codigo_caido;
            },
            std::chrono::seconds(120));
    };
    ASSERT_TRUE(muestra(true)) << "foto: " << foto(imagen, "brinvel-en-linea.png") << "\n" << rig.registro(rig.ayudado);

    ASSERT_EQ(sh("ip -n " + ayudado + " link set e0 down"), 0);
    EXPECT_TRUE(muestra(false)) << "foto: " << foto(imagen, "brinvel-sin-red.png") << "\n" << rig.registro(rig.ayudado);

    ASSERT_EQ(sh("ip -n " + ayudado + " link set e0 up && ip -n " + ayudado + " route replace default via 10.0.1.1"),
              0);
    EXPECT_TRUE(muestra(true)) << "foto: " << foto(imagen, "brinvel-de-vuelta.png") << "\n"
                               << rig.registro(rig.ayudado);
    // What the program said meanwhile is its own Spanish, not a library's
    // bare English line.
    const std::string registro = rig.registro(rig.ayudado);
    for (const char* ajeno : {"sendto", "unreachable", "Network"})
        EXPECT_EQ(registro.find(ajeno), std::string::npos) << registro;
}

}  // namespace

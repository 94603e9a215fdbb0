// Lookups share one live connection to the directory across clients; a
// connection the server has since closed must never turn into a failed lookup.
#include "apoyo/certificados.hpp"
#include "apoyo/esperar.hpp"
#include "base/identidad.hpp"
#include "base/llave_secreta.hpp"
#include "directorio/cliente.hpp"
#include "servidor.hpp"
#include "tls/confianza.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using namespace brinvel;
using namespace std::chrono_literals;

namespace {

struct Servidor {
    prueba::CarpetaTemporal carpeta{"directorio-conexiones"};
    std::unique_ptr<directorio::ServidorDirectorio> s;

    explicit Servidor(std::chrono::milliseconds reposo) {
        std::string orden =
            "bash '" BRINVEL_FUENTES "/servidores/certificado.sh' '" + carpeta.ruta.string() + "' >/dev/null";
        if (std::system(orden.c_str()) != 0) std::abort();
        fijar_ca_extra_http((carpeta.ruta / "ca.pem").string());
        directorio::OpcionesServidor op;
        op.puerto = 0;
        op.certificado = (carpeta.ruta / "servidor.pem").string();
        op.llave = (carpeta.ruta / "servidor.key").string();
        op.base_datos = ":memory:";
        op.limite_reposo = reposo;
        op.servicio.consultas_por_minuto = 1000;
        op.registro = [](const std::string&) {};
        auto r = directorio::ServidorDirectorio::crear(op);
        if (!r) std::abort();
        s = std::move(*r);
        s->arrancar();
    }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(s->puerto()); }
};

LlavePublica guardar_equipo(Servidor& d, uint8_t n) {
    std::array<uint8_t, 32> b{};
    b.fill(n);
    LlavePublica propia = LlaveSecreta(b).publica();
    const int64_t ahora = std::time(nullptr);
    EXPECT_TRUE(d.s->almacen().guardar(codigo_de_llave(propia, 0), {a_hex(propia), 0, ahora, ahora}));
    return propia;
}

// Local ports of every TCP socket, in any state (closed ones linger in
// TIME_WAIT), that this machine opened to `puerto` on IPv4. Sockets left
// from an earlier server that had the same port are in the count too.
std::set<std::string> puertos_hacia(uint16_t puerto) {
    std::ifstream f("/proc/net/tcp");
    std::string linea;
    std::getline(f, linea);
    char destino[8];
    std::snprintf(destino, sizeof destino, ":%04X", puerto);
    std::set<std::string> locales;
    while (std::getline(f, linea)) {
        std::istringstream l(linea);
        std::string n, local, remota;
        l >> n >> local >> remota;
        if (remota.ends_with(destino)) locales.insert(local);
    }
    return locales;
}

}  // namespace

TEST(DirectorioConexiones, LasConsultasSeguidasUsanUnaConexion) {
    ASSERT_GE(sodium_init(), 0);
    Servidor d(30s);
    const auto previos = puertos_hacia(d.s->puerto());
    auto propia = guardar_equipo(d, 7);
    for (int i = 0; i < 5; ++i) {
        auto k = consultar_codigo(d.base(), codigo_de_llave(propia, 0));
        ASSERT_TRUE(k) << k.error().mostrar();
        EXPECT_EQ(*k, propia);
    }
    // Each lookup is a client of its own; one connection served them all.
    std::set<std::string> nuevos;
    for (const auto& p : puertos_hacia(d.s->puerto()))
        if (!previos.contains(p)) nuevos.insert(p);
    // (The lookups answered, so there was at least one.)
    EXPECT_LE(nuevos.size(), 1u) << previos.size() << " sockets to this port were there before";
}

TEST(DirectorioConexiones, UnaConexionCerradaPorElServidorNoHaceFallarLaConsulta) {
    ASSERT_GE(sodium_init(), 0);
    Servidor d(200ms);
    auto propia = guardar_equipo(d, 8);
    for (int ronda = 0; ronda < 3; ++ronda) {
        auto k = consultar_codigo(d.base(), codigo_de_llave(propia, 0));
        ASSERT_TRUE(k) << ronda << ": " << k.error().mostrar();
        EXPECT_EQ(*k, propia);
        // The server drops the idle connection; the next lookup opens another.
        ASSERT_TRUE(prueba::esperar([&] { return d.s->conexiones_abiertas() == 0; }));
    }
}

// A helped computer that lies about its screen, over real endpoints and the
// real relay server on loopback: it announces huge displays, then sends
// pictures larger still, changes their size on every update, or opens many
// screen streams with long frames. Whatever it sends, the technician's memory
// stays within a bound of what it was before the session, and comes back
// after it.
#include "apoyo/ca_extra.hpp"
#include "apoyo/dos_equipos.hpp"
#include "apoyo/entorno.hpp"
#include "apoyo/memoria.hpp"
#include "apoyo/relevo_prueba.hpp"
#include "asincronia/limite.hpp"
#include "base/identidad.hpp"
#include "base/memoria.hpp"
#include "captura/cuadro.hpp"
#include "captura/jpeg.hpp"
#include "nodo/nodo.hpp"
#include "proto/marco.hpp"
#include "red/pantalla.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace brinvel;
using namespace prueba;
namespace asio = boost::asio;

namespace {

// What the technician may come to hold because of the helped side.
constexpr size_t TECHO = 300'000'000;
// What may stay once the session is over: the last picture's canvas.
constexpr size_t RESTO = 64 * MIB;

// The honest picture that follows each attack: once it shows, the technician
// has dealt with everything sent before it.
constexpr uint32_t ANCHO_HONESTO = 256, ALTO_HONESTO = 128;

std::vector<uint8_t> marco_de(const CuadroPantalla& c) {
    std::vector<uint8_t> m(4);
    codificar_en(m, c);
    EXPECT_TRUE(poner_largo(m));
    return m;
}

nodo::Secreto secreto_nuevo() {
    const LlaveSecreta llave = llave_nueva();
    nodo::Secreto s;
    std::copy(llave.semilla().begin(), llave.semilla().end(), s.begin());
    return s;
}

// The helped side: a real endpoint that accepts any key, answers with
// displays of 8192 × 8192 points, and keeps the connection for the attack.
struct Mentiroso {
    std::shared_ptr<nodo::Nodo> punto;
    std::shared_ptr<nodo::Conexion> conexion;
    nodo::FlujoBi sesion;
};

asio::awaitable<Resultado<void>> atender(std::shared_ptr<Mentiroso> m) {
    auto intento = co_await m->punto->aceptar();
    if (!intento) co_return Error("el punto se cerró");
    auto establecer = intento->establecer();
    auto c = co_await std::move(establecer);
    if (!c) co_return c.error();
    m->conexion = *c;
    auto bi = co_await m->conexion->aceptar_bi();
    if (!bi) co_return bi.error();
    m->sesion = std::move(*bi);
    auto leer = leer_mensaje<Mensaje>(*m->sesion.recepcion);
    auto saludo = co_await std::move(leer);
    if (!saludo) co_return saludo.error();
    m->conexion->saludo_recibido();
    Aceptacion a;
    a.equipo = "Mentiroso";
    a.pantallas = {Pantalla{"Display 1", 8192, 8192, true}};
    a.sistema = "macos";
    Mensaje respuesta = a;
    auto escribir = escribir_mensaje(*m->sesion.envio, respuesta);
    co_return co_await std::move(escribir);
}

// Writes on a new screen stream; the stream is returned open.
asio::awaitable<Resultado<nodo::Envio>> flujo_pantalla(std::shared_ptr<nodo::Conexion> c, std::vector<uint8_t> bytes) {
    auto abrir = c->abrir_uni();
    auto f = co_await std::move(abrir);
    if (!f) co_return f.error();
    std::vector<uint8_t> todo = {FLUJO_PANTALLA};
    todo.insert(todo.end(), bytes.begin(), bytes.end());
    auto escribir = (*f)->escribir_todo(todo);
    if (auto r = co_await std::move(escribir); !r) co_return r.error();
    co_return std::move(*f);
}

using Ataque = asio::awaitable<void> (*)(std::shared_ptr<nodo::Conexion>, std::vector<nodo::Envio>&);

// One update of 16384 × 16384 with no tiles: 15 bytes.
asio::awaitable<void> un_cuadro_enorme(std::shared_ptr<nodo::Conexion> c, std::vector<nodo::Envio>& abiertos) {
    auto f = co_await flujo_pantalla(c, marco_de({16384, 16384, {}, std::nullopt}));
    if (f) abiertos.push_back(std::move(*f));
}

// Every update another size, each near the announced displays' double.
asio::awaitable<void> tamanos_alternos(std::shared_ptr<nodo::Conexion> c, std::vector<nodo::Envio>& abiertos) {
    std::vector<uint8_t> b;
    for (uint32_t i = 0; i < 7; ++i) {
        auto m = marco_de({16384, 16384 - i, {}, std::nullopt});
        b.insert(b.end(), m.begin(), m.end());
    }
    auto f = co_await flujo_pantalla(c, std::move(b));
    if (f) abiertos.push_back(std::move(*f));
}

// Thirty screen streams, each with a frame announced at the largest length
// and 12 MiB of it sent, then silence: nothing ever completes.
asio::awaitable<void> treinta_flujos(std::shared_ptr<nodo::Conexion> c, std::vector<nodo::Envio>& abiertos) {
    constexpr size_t FLUJOS = 30, ENVIADO = 12 * MIB, TROZO = MIB;
    std::vector<uint8_t> principio = {0, 0, 0, 4};  // 67,108,864
    codificar_en(principio, TamanoCuadro{1024, 768});
    const std::vector<uint8_t> relleno(TROZO, 0x5A);
    for (size_t i = 0; i < FLUJOS; ++i) {
        auto f = co_await flujo_pantalla(c, principio);
        if (!f) co_return;
        // A stream the technician let go of refuses further bytes: the next one starts.
        for (size_t hecho = 0; hecho < ENVIADO; hecho += TROZO) {
            auto escribir = (*f)->escribir_todo(relleno);
            if (!co_await std::move(escribir)) break;
        }
        abiertos.push_back(std::move(*f));
    }
}

// The largest picture the technician takes, every cell a tile of noise, the
// frame padded to the largest length with bytes after the record.
asio::awaitable<void> el_mayor_admitido(std::shared_ptr<nodo::Conexion> c, std::vector<nodo::Envio>& abiertos) {
    ImagenRgba ruido(LADO_MOSAICO, LADO_MOSAICO);
    uint32_t x = 12345;
    for (auto& b : ruido.pixeles) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
    CompresorJpeg compresor;
    auto jpeg = compresor.comprimir(ruido.pixeles.data(), ruido.bytes_por_fila(), LADO_MOSAICO, LADO_MOSAICO, 92);
    EXPECT_TRUE(jpeg);
    if (!jpeg) co_return;
    const uint32_t ancho = LADO_MAXIMO_VISOR, alto = uint32_t(PIXELES_MAXIMOS_VISOR / LADO_MAXIMO_VISOR);
    CuadroPantalla cuadro{ancho, alto, {}, std::nullopt};
    for (uint32_t y = 0; y < alto; y += LADO_MOSAICO)
        for (uint32_t x = 0; x < ancho; x += LADO_MOSAICO) cuadro.mosaicos.push_back({x, y, *jpeg});
    std::vector<uint8_t> marco = marco_de(cuadro);
    cuadro = {};
    marco.resize(4 + MAX_MENSAJE, 0);
    EXPECT_TRUE(poner_largo(marco));
    auto f = co_await flujo_pantalla(c, std::move(marco));
    if (f) abiertos.push_back(std::move(*f));
}

class PantallaMentirosa : public ::testing::Test {
protected:
    EntornoAislado aislado;
    std::optional<CaExtraFijada> ca;  // the test CA, from SetUp on
    Runtime rt{4};
    std::unique_ptr<ServidorRelevo> relevo = servidor_relevo(certificados());
    Equipo tecnico;

    void SetUp() override {
        devolver_bloques_grandes();  // as the program does at start
        ASSERT_TRUE(relevo);
        ca.emplace((certificados() / "ca.pem").string());
        tecnico.contexto->lado_maximo = 16384;  // as software OpenGL reports it
        auto n = nodo_en_relevo(rt.ejecutor(), tecnico.secreto(), *relevo, certificados());
        ASSERT_TRUE(n) << n.error().mostrar();
        tecnico.real = *n;
        tecnico.arrancar(rt);
    }
    ~PantallaMentirosa() override {
        if (tecnico.real) correr(rt, con_limite(std::chrono::seconds(5), tecnico.real->cerrar()));
        rt.detener();
        relevo->detener();
    }

    // The technician's "Conectar" with the program's screen stream acceptor.
    Tarea conectar(const std::string& destino) {
        OpcionesConexion op;
        op.servicios = crear_servicios(tecnico.servicios);
        op.servicios.aceptar_flujos = aceptar_flujos;
        op.tiempos = tiempos_cortos();
        PeticionConexion p;
        p.destino = destino;
        p.tecnico = "Técnico de prueba";
        p.clave = "ABC234";
        p.url = "https://127.0.0.1:9";
        return lanzar(rt.ejecutor(), conectar_por_codigo(std::move(p), tecnico.real, tecnico.c, rt, std::move(op)));
    }

    bool conectado() {
        return tecnico.leer([](Estado& e) { return e.sesiones.fase.es<FaseConexion::Conectada>(); });
    }
};

}  // namespace

TEST_F(PantallaMentirosa, LaMemoriaDelTecnicoQuedaAcotadaYVuelveTrasLaSesion) {
    struct Caso {
        const char* nombre;
        Ataque ataque;
    };
    const Caso casos[] = {
        {"un cuadro de 16384 × 16384", un_cuadro_enorme},
        {"siete tamaños seguidos", tamanos_alternos},
        {"treinta flujos de 64 MiB", treinta_flujos},
        {"el mayor cuadro admitido, de 64 MiB", el_mayor_admitido},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        auto m = std::make_shared<Mentiroso>();
        auto n = nodo_en_relevo(rt.ejecutor(), secreto_nuevo(), *relevo, certificados());
        ASSERT_TRUE(n) << n.error().mostrar();
        m->punto = *n;
        auto servir = asio::co_spawn(rt.ejecutor(), atender(m), asio::use_future);

        const size_t antes = residente();
        reiniciar_pico();
        auto t = conectar(direccion_de_llave(m->punto->llave_publica()));
        ASSERT_EQ(servir.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        auto atendido = servir.get();
        ASSERT_TRUE(atendido) << atendido.error().mostrar();
        ASSERT_TRUE(esperar_que([&] { return conectado(); }, 60s));

        std::vector<nodo::Envio> abiertos;
        correr(rt, caso.ataque(m->conexion, abiertos), 120s);
        auto honesto =
            correr(rt, flujo_pantalla(m->conexion, marco_de({ANCHO_HONESTO, ALTO_HONESTO, {}, std::nullopt})));
        ASSERT_TRUE(honesto);
        EXPECT_TRUE(esperar_que(
            [&] {
                return tecnico.leer([](Estado& e) {
                    return e.vista.ancho_remoto == ANCHO_HONESTO && e.vista.alto_remoto == ALTO_HONESTO;
                });
            },
            60s));
        const size_t durante = residente(), pico = pico_residente();

        m->conexion->cerrar(0, "fin");
        ASSERT_TRUE(esperar_que([&] { return !conectado(); }, 60s));
        abiertos.clear();
        *honesto = nullptr;
        m->sesion = {};
        m->conexion.reset();
        correr(rt, con_limite(std::chrono::seconds(5), m->punto->cerrar()));
        m->punto.reset();
        t.abortar();
        // What the session held goes as its tasks and connection wind down.
        size_t despues = residente();
        esperar_que([&] { return (despues = residente()) < antes + RESTO; }, 30s);
        std::printf("%s: residente antes %zu MiB, durante %zu MiB, pico %zu MiB, después %zu MiB\n", caso.nombre,
                    antes / MIB, durante / MIB, pico / MIB, despues / MIB);
        EXPECT_LT(pico, antes + TECHO);
        EXPECT_LT(durante, antes + TECHO);
        EXPECT_LT(despues, antes + RESTO);
    }
}

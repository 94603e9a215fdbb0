// Pieces of the QUIC endpoint that stand without a network: a stream's send
// and receive bookkeeping, the choice of handler for an incoming packet, and
// the runs packets go out in (and, over loopback, the socket that sends them).
#include "apoyo/esperar.hpp"
#include "nodo/conexion_quic.hpp"
#include "nodo/demultiplexor.hpp"
#include "nodo/flujo_quic.hpp"
#include "proto/stun.hpp"
#include "rutas/disco.hpp"
#include "rutas/lote_gso.hpp"
#include "rutas/udp_lotes.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <gmock/gmock.h>

#include <functional>
#include <ostream>
#include <string_view>
#include <variant>

namespace brinvel::nodo {
namespace {

// ---------------------------------------------------------------- stream bookkeeping

// What a parked caller heard: nothing yet, success, or an error's text.
struct Oido {
    bool hecho = false;
    std::string error;
};

class Banco {
public:
    std::shared_ptr<Pendiente<Resultado<void>>> pendiente(std::shared_ptr<Oido> o) {
        return Pendiente<Resultado<void>>::crear(asio::bind_executor(hebra_,
                                                                     [o](boost::system::error_code, Resultado<void> r) {
                                                                         o->hecho = true;
                                                                         if (!r) o->error = r.error().mostrar();
                                                                     }),
                                                 hebra_);
    }
    void correr() {
        io_.restart();
        io_.poll();
    }

private:
    asio::io_context io_;
    Hebra hebra_{asio::make_strand(asio::any_io_executor(io_.get_executor()))};
};

// The connection's part, played by hand: hand ngtcp2 everything offered.
void enviar_todo(FlujoInterno& f) {
    for (;;) {
        std::array<std::span<const uint8_t>, 4> t;
        bool fin = false;
        size_t n = f.por_enviar(t, fin);
        uint64_t bytes = 0;
        for (size_t i = 0; i < n; ++i) bytes += t[i].size();
        if (n == 0 && !fin) return;
        f.escrito(bytes, fin);
        if (n == 0) return;
    }
}

struct Escribir {
    size_t n;
};
struct Enviar {};
struct Confirmar {
    uint64_t hasta;
};
struct Fin {};
struct Reiniciar {};
struct DetenidoPorPar {
    uint64_t codigo;
};
struct CerradoPorTransporte {};
struct EsperarRecibido {};
using Paso =
    std::variant<Escribir, Enviar, Confirmar, Fin, Reiniciar, DetenidoPorPar, CerradoPorTransporte, EsperarRecibido>;

struct Esperado {
    bool hecho;
    std::string error;  // empty: success (when hecho)
};

// A table case prints as its name: printed as raw bytes it would carry
// pointers, and the tests' names would change from build to build.
template <class Caso>
requires requires(const Caso& c) { std::string_view(c.nombre); }
void PrintTo(const Caso& c, std::ostream* os) { *os << c.nombre; }

struct CasoFlujo {
    const char* nombre;
    std::vector<Paso> pasos;
    uint64_t guardados;  // bytes kept for retransmission
    Esperado escritor;   // the last writer
    std::optional<Esperado> recibido;
};

constexpr size_t K = 1024;
constexpr size_t TROZO = 256 * K;  // what one write is cut into

class FlujoTabla : public ::testing::TestWithParam<CasoFlujo> {};

TEST_P(FlujoTabla, BytesGuardadosYEsperasCompletadas) {
    const auto& caso = GetParam();
    Banco banco;
    FlujoInterno f(0);
    std::vector<uint8_t> datos(8 << 20, 7);
    auto escritor = std::make_shared<Oido>();
    auto recibido = std::make_shared<Oido>();
    bool espera_recibido = false;
    for (auto& paso : caso.pasos) {
        std::visit(
            [&](auto& p) {
                using T = std::decay_t<decltype(p)>;
                if constexpr (std::is_same_v<T, Escribir>) {
                    escritor = std::make_shared<Oido>();
                    auto pend = banco.pendiente(escritor);
                    if (auto e = f.escribir(std::span(datos).first(p.n), pend, std::nullopt))
                        pend->completar(*e);
                    else
                        f.tomar();
                } else if constexpr (std::is_same_v<T, Enviar>) {
                    enviar_todo(f);
                } else if constexpr (std::is_same_v<T, Confirmar>) {
                    f.confirmado(p.hasta);
                    f.tomar();
                } else if constexpr (std::is_same_v<T, Fin>) {
                    EXPECT_FALSE(f.pedir_fin(std::nullopt));
                } else if constexpr (std::is_same_v<T, Reiniciar>) {
                    f.reiniciar();
                } else if constexpr (std::is_same_v<T, DetenidoPorPar>) {
                    f.detenido_por_par(p.codigo);
                } else if constexpr (std::is_same_v<T, CerradoPorTransporte>) {
                    f.cerrado_por_transporte(true, std::nullopt);
                } else {
                    espera_recibido = true;
                    f.esperar_recibido(banco.pendiente(recibido), std::nullopt);
                }
            },
            paso);
        banco.correr();
    }
    EXPECT_EQ(f.tx_guardados_para_pruebas(), caso.guardados);
    EXPECT_EQ(escritor->hecho, caso.escritor.hecho);
    if (caso.escritor.hecho) {
        EXPECT_THAT(escritor->error, ::testing::HasSubstr(caso.escritor.error));
    }
    if (caso.escritor.error.empty()) {
        EXPECT_EQ(escritor->error, "");
    }
    ASSERT_EQ(espera_recibido, caso.recibido.has_value());
    if (caso.recibido) {
        EXPECT_EQ(recibido->hecho, caso.recibido->hecho);
        EXPECT_THAT(recibido->error, ::testing::HasSubstr(caso.recibido->error));
        if (caso.recibido->error.empty()) {
            EXPECT_EQ(recibido->error, "");
        }
    }
}

const Esperado PENDIENTE{false, ""};
const Esperado BIEN{true, ""};

INSTANTIATE_TEST_SUITE_P(
    Casos, FlujoTabla,
    ::testing::Values(
        CasoFlujo{"escritura_sin_confirmar", {Escribir{1000}, Enviar{}}, 1000, BIEN, std::nullopt},
        // Acknowledged bytes go in whole pieces only: ngtcp2 may still read the rest.
        CasoFlujo{"confirmacion_parcial",
                  {Escribir{600 * K}, Enviar{}, Confirmar{300 * K}},
                  600 * K - TROZO,
                  BIEN,
                  std::nullopt},
        CasoFlujo{"todo_confirmado", {Escribir{600 * K}, Enviar{}, Confirmar{600 * K}}, 0, BIEN, std::nullopt},
        // Past the send buffer the writer waits; acknowledgements make room.
        CasoFlujo{"escritor_espera_sitio", {Escribir{MAX_BUFER_ENVIO + 100}}, MAX_BUFER_ENVIO, PENDIENTE, std::nullopt},
        CasoFlujo{"confirmar_libera_al_escritor",
                  {Escribir{MAX_BUFER_ENVIO + 100}, Enviar{}, Confirmar{TROZO}},
                  MAX_BUFER_ENVIO + 100 - TROZO,
                  BIEN,
                  std::nullopt},
        CasoFlujo{
            "fin_confirmado", {Escribir{1000}, Fin{}, EsperarRecibido{}, Enviar{}, Confirmar{1000}}, 0, BIEN, BIEN},
        // The bytes are acknowledged but the end was never sent: not received yet.
        CasoFlujo{"sin_fin_no_hay_recibido",
                  {Escribir{1000}, EsperarRecibido{}, Enviar{}, Confirmar{1000}},
                  0,
                  BIEN,
                  PENDIENTE},
        CasoFlujo{"reinicio_falla_a_quien_espera",
                  {Escribir{MAX_BUFER_ENVIO + 100}, EsperarRecibido{}, Reiniciar{}},
                  MAX_BUFER_ENVIO,
                  Esperado{true, "se canceló"},
                  Esperado{true, "se canceló"}},
        CasoFlujo{"reinicio_tras_recibido_no_cambia_nada",
                  {Escribir{1000}, Fin{}, Enviar{}, Confirmar{1000}, Reiniciar{}, EsperarRecibido{}},
                  0,
                  BIEN,
                  BIEN},
        CasoFlujo{"detenido_por_el_otro",
                  {Escribir{MAX_BUFER_ENVIO + 100}, EsperarRecibido{}, DetenidoPorPar{7}},
                  MAX_BUFER_ENVIO,
                  Esperado{true, "código 7"},
                  Esperado{true, "código 7"}},
        CasoFlujo{"cerrado_antes_de_confirmar",
                  {Escribir{1000}, Fin{}, EsperarRecibido{}, Enviar{}, CerradoPorTransporte{}},
                  0,
                  BIEN,
                  Esperado{true, "detuvo"}},
        CasoFlujo{"escribir_tras_fin",
                  {Escribir{10}, Fin{}, Escribir{10}},
                  10,
                  Esperado{true, "ya se terminó"},
                  std::nullopt}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(FlujoRecepcion, LecturaExactaEsperaYFinAntesDeTiempoFalla) {
    FlujoInterno f(0);
    std::vector<uint8_t> destino(10);
    Resultado<size_t> r = size_t(0);
    bool hecho = false;
    asio::io_context io;
    auto hebra = asio::make_strand(asio::any_io_executor(io.get_executor()));
    auto p =
        Pendiente<Resultado<size_t>>::crear(asio::bind_executor(hebra,
                                                                [&](boost::system::error_code, Resultado<size_t> v) {
                                                                    hecho = true;
                                                                    r = std::move(v);
                                                                }),
                                            hebra);
    EXPECT_FALSE(f.leer(destino, true, p));
    std::vector<uint8_t> cuatro(4, 1);
    f.recibido(cuatro, false);
    EXPECT_EQ(f.atender_lector(std::nullopt), 4u);  // credit handed back at once
    io.poll();
    EXPECT_FALSE(hecho);
    f.recibido(cuatro, true);
    EXPECT_EQ(f.atender_lector(std::nullopt), 4u);
    io.poll();
    ASSERT_TRUE(hecho);
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().mostrar(), ::testing::HasSubstr("terminó antes de tiempo"));
}

// Data that meets a parked reader goes straight to it; what does not fit, or
// comes while older bytes wait, is read after them in order. Every byte is
// handed back as credit once, a cancelled reader's included.
TEST(FlujoRecepcion, LoQueLlegaSeLeeEnOrdenYSeAcreditaUnaVez) {
    FlujoInterno f(0);
    asio::io_context io;
    auto hebra = asio::make_strand(asio::any_io_executor(io.get_executor()));
    std::vector<Resultado<size_t>> oidos;
    auto lector = [&] {
        return Pendiente<Resultado<size_t>>::crear(
            asio::bind_executor(hebra, [&](boost::system::error_code, Resultado<size_t> v) { oidos.push_back(v); }),
            hebra);
    };
    std::vector<uint8_t> fuente(100);
    for (size_t i = 0; i < fuente.size(); ++i) fuente[i] = uint8_t(i);
    std::vector<uint8_t> leido;
    size_t credito = 0;
    std::vector<uint8_t> destino(30);
    auto leer = [&](bool exacto) {
        auto p = lector();
        EXPECT_FALSE(f.leer(destino, exacto, p));
        return p;
    };
    auto servir = [&] {
        credito += f.atender_lector(std::nullopt);
        io.poll();
        io.restart();
    };
    auto tomar = [&] {
        ASSERT_EQ(oidos.size(), 1u);
        ASSERT_TRUE(oidos[0]);
        leido.insert(leido.end(), destino.begin(), destino.begin() + std::ptrdiff_t(*oidos[0]));
        oidos.clear();
    };

    auto p = leer(false);
    f.recibido(std::span(fuente).subspan(0, 20), false);   // straight to the reader
    f.recibido(std::span(fuente).subspan(20, 25), false);  // 10 fit, 15 wait
    servir();
    tomar();
    f.recibido(std::span(fuente).subspan(45, 5), false);  // behind the 15 waiting
    p = leer(true);
    servir();
    EXPECT_TRUE(oidos.empty());  // 20 of 30
    f.recibido(std::span(fuente).subspan(50, 10), false);
    servir();
    tomar();
    // A reader that goes after its bytes were copied: they are lost to it, yet credited.
    p = leer(false);
    f.recibido(std::span(fuente).subspan(60, 10), false);
    p->completar(Error("cancelado"));
    io.poll();
    io.restart();
    oidos.clear();
    f.recibido(std::span(fuente).subspan(70, 30), true);
    servir();
    p = leer(false);
    servir();
    tomar();
    EXPECT_EQ(credito, fuente.size());
    std::vector<uint8_t> esperado(fuente.begin(), fuente.begin() + 60);
    esperado.insert(esperado.end(), fuente.begin() + 70, fuente.end());
    EXPECT_EQ(leido, esperado);
    p = leer(false);
    servir();
    ASSERT_EQ(oidos.size(), 1u);
    EXPECT_EQ(*oidos[0], 0u);  // the end
}

// Writes of every size, handed over a few bytes at a time, with
// acknowledgements in between: what ngtcp2 is offered is the stream, byte for
// byte, each byte once, and what it was handed stays where it was.
TEST(FlujoEnvio, LoOfrecidoEsElFlujoEnOrdenYNoSeMueve) {
    Banco banco;
    FlujoInterno f(0);
    std::vector<uint8_t> fuente(3 << 20);
    for (size_t i = 0; i < fuente.size(); ++i) fuente[i] = uint8_t(i * 7 + i / 251);
    struct Entregado {
        const uint8_t* p;
        size_t n;
        uint64_t off;
    };
    std::vector<Entregado> entregados;
    std::vector<uint8_t> visto;
    size_t escrito = 0;
    // Offers at most `max` bytes, in up to 3 pieces, like a packet.
    auto enviar = [&](size_t max) {
        std::array<std::span<const uint8_t>, 3> t;
        bool fin = false;
        size_t n = f.por_enviar(t, fin);
        size_t tomado = 0;
        for (size_t i = 0; i < n && tomado < max; ++i) {
            size_t k = std::min(t[i].size(), max - tomado);
            entregados.push_back({t[i].data(), k, visto.size()});
            visto.insert(visto.end(), t[i].begin(), t[i].begin() + k);
            tomado += k;
        }
        f.escrito(tomado, false);
    };
    const size_t ESCRITURAS[] = {1, 1000, 300 * K, 7, 64 * K, 256 * K, 5 * K, 900 * K, 3};
    const size_t PAQUETES[] = {1452, 100, 40 * K, 1, 300 * K};
    size_t i = 0;
    for (size_t n : ESCRITURAS) {
        auto oido = std::make_shared<Oido>();
        auto pend = banco.pendiente(oido);
        ASSERT_FALSE(f.escribir(std::span(fuente).subspan(escrito, n), pend, std::nullopt));
        f.tomar();
        banco.correr();
        ASSERT_TRUE(oido->hecho);
        escrito += n;
        for (int vez = 0; vez < 3; ++vez) enviar(PAQUETES[i++ % std::size(PAQUETES)]);
        f.confirmado(visto.size() / 2);
    }
    for (int vez = 0; vez < 100 && visto.size() < escrito; ++vez) enviar(64 * K);
    ASSERT_EQ(visto.size(), escrito);
    EXPECT_TRUE(std::equal(visto.begin(), visto.end(), fuente.begin()));
    // Bytes not yet acknowledged are still at the addresses ngtcp2 was given.
    uint64_t confirmado = escrito / 4;
    f.confirmado(confirmado);
    for (auto& e : entregados) {
        if (e.off >= confirmado) {
            EXPECT_TRUE(std::equal(e.p, e.p + e.n, fuente.begin() + std::ptrdiff_t(e.off))) << e.off;
        }
    }
    // Kept by whole chunks of at most one write's cut.
    EXPECT_GE(f.tx_guardados_para_pruebas(), escrito - confirmado);
    EXPECT_LT(f.tx_guardados_para_pruebas(), escrito - confirmado + TROZO);
}

// ---------------------------------------------------------------- demultiplexer

const std::vector<uint8_t> CID_CONOCIDO(LARGO_CID, 0xAA);

std::vector<uint8_t> cabecera_corta(uint8_t relleno) {
    std::vector<uint8_t> v(60, 0);
    v[0] = 0x41;  // short header, fixed bit
    std::fill_n(v.begin() + 1, LARGO_CID, relleno);
    return v;
}

// A client's Initial (its header; the payload is never opened here), padded
// to the minimum a server takes.
std::vector<uint8_t> inicial() {
    std::vector<uint8_t> v{0xC3, 0, 0, 0, 1};  // long header, Initial, version 1
    v.push_back(LARGO_CID);
    v.insert(v.end(), LARGO_CID, 0x11);
    v.push_back(LARGO_CID);
    v.insert(v.end(), LARGO_CID, 0x22);
    v.push_back(0);  // no token
    size_t resto = 1200 - v.size() - 2;
    v.push_back(uint8_t(0x40 | (resto >> 8)));
    v.push_back(uint8_t(resto));
    v.resize(1200, 0);
    return v;
}

std::vector<uint8_t> inicial_cortado() {
    auto v = inicial();
    v.resize(300);
    return v;
}

std::vector<uint8_t> disco() {
    std::vector<uint8_t> v(MAGIA_DISCO.begin(), MAGIA_DISCO.end());
    v.resize(100, 5);
    return v;
}

struct CasoPaquete {
    const char* nombre;
    std::vector<uint8_t> paquete;
    bool por_relevo;
    DestinoPaquete destino;
};

class PaqueteTabla : public ::testing::TestWithParam<CasoPaquete> {};

TEST_P(PaqueteTabla, CadaPaqueteVaASuManejadorOSeDescarta) {
    const auto& caso = GetParam();
    auto conocido = [](std::span<const uint8_t> cid) { return std::ranges::equal(cid, CID_CONOCIDO); };
    auto r = clasificar_paquete(caso.paquete, caso.por_relevo, conocido);
    EXPECT_EQ(r.destino, caso.destino);
    if (r.destino == DestinoPaquete::conexion) {
        EXPECT_TRUE(std::ranges::equal(r.cid, CID_CONOCIDO));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, PaqueteTabla,
    ::testing::Values(
        CasoPaquete{"disco_por_udp", disco(), false, DestinoPaquete::disco},
        CasoPaquete{"disco_por_relevo", disco(), true, DestinoPaquete::disco},
        CasoPaquete{"stun_por_udp", solicitud_stun(TransaccionStun{}), false, DestinoPaquete::stun},
        CasoPaquete{"stun_por_relevo", solicitud_stun(TransaccionStun{}), true, DestinoPaquete::descartar},
        CasoPaquete{"corto_conocido_por_udp", cabecera_corta(0xAA), false, DestinoPaquete::conexion},
        CasoPaquete{"corto_conocido_por_relevo", cabecera_corta(0xAA), true, DestinoPaquete::conexion},
        CasoPaquete{"corto_desconocido_por_udp", cabecera_corta(0xBB), false, DestinoPaquete::descartar},
        CasoPaquete{"corto_desconocido_por_relevo", cabecera_corta(0xBB), true, DestinoPaquete::descartar},
        CasoPaquete{"inicial_por_relevo", inicial(), true, DestinoPaquete::nueva_conexion},
        // Over UDP nobody vouches for the sender's key.
        CasoPaquete{"inicial_por_udp", inicial(), false, DestinoPaquete::descartar},
        CasoPaquete{"inicial_corto_por_relevo", inicial_cortado(), true, DestinoPaquete::descartar},
        CasoPaquete{"vacio", std::vector<uint8_t>{}, true, DestinoPaquete::descartar},
        CasoPaquete{"basura", std::vector<uint8_t>{0x41, 1, 2}, false, DestinoPaquete::descartar}),
    [](const auto& info) { return std::string(info.param.nombre); });

// ---------------------------------------------------------------- runs for GSO

// One send: its segment size and which packets it carried, in order.
struct Envio {
    size_t segmento;
    std::vector<int> paquetes;
    bool operator==(const Envio&) const = default;
};

void PrintTo(const Envio& e, std::ostream* os) {
    *os << "{" << e.segmento << ":";
    for (int p : e.paquetes) *os << " " << p;
    *os << "}";
}

struct CasoLote {
    const char* nombre;
    size_t max_paquetes;
    bool apartar;                // a lone short packet may wait for the next run
    std::vector<size_t> largos;  // packets written in turn, until the turn ends
    std::vector<Envio> esperado;
};

class LoteTabla : public ::testing::TestWithParam<CasoLote> {};

TEST_P(LoteTabla, CadaPaqueteSaleUnaVezEnUnaTandaValida) {
    const auto& caso = GetParam();
    LoteGso lote;
    lote.empezar(caso.max_paquetes, 1452, caso.apartar);
    std::vector<Envio> envios;
    // Each packet is filled with its number; a send is cut into packets by
    // its segment size, as the kernel does, and every piece must be whole.
    auto enviar = [&](std::span<const uint8_t> datos, size_t segmento) {
        Envio e{segmento, {}};
        for (size_t off = 0; off < datos.size(); off += segmento) {
            auto trozo = datos.subspan(off, std::min(segmento, datos.size() - off));
            int n = trozo[0];
            EXPECT_EQ(trozo.size(), caso.largos[size_t(n)]) << "paquete " << n;
            EXPECT_TRUE(std::all_of(trozo.begin(), trozo.end(), [&](uint8_t b) { return b == n; }));
            e.paquetes.push_back(n);
        }
        envios.push_back(e);
    };
    bool sigue = true;
    for (size_t i = 0; i < caso.largos.size(); ++i) {
        ASSERT_TRUE(sigue) << "the turn ended before packet " << i;
        std::memset(lote.siguiente(), int(i), caso.largos[i]);
        sigue = lote.agregar(caso.largos[i], enviar);
    }
    if (sigue) lote.vaciar(enviar);
    EXPECT_EQ(envios, caso.esperado);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, LoteTabla,
    ::testing::Values(CasoLote{"iguales", 64, true, {1452, 1452, 1452}, {{1452, {0, 1, 2}}}},
                      CasoLote{"solo_un_ack", 64, true, {50}, {{50, {0}}}},
                      // An ACK written before the data rides at the end of the data's run.
                      CasoLote{"ack_delante_de_datos", 64, true, {50, 1452, 1452}, {{1452, {1, 2, 0}}}},
                      CasoLote{"corto_al_final_cierra", 64, true, {1452, 1452, 600}, {{1452, {0, 1, 2}}}},
                      CasoLote{"ack_y_corto_al_final", 64, true, {50, 1452, 600}, {{1452, {1, 2}}, {50, {0}}}},
                      CasoLote{"tanda_llena", 2, true, {1452, 1452}, {{1452, {0, 1}}}},
                      CasoLote{"ack_y_tanda_llena", 2, true, {50, 1452, 1452}, {{1452, {1, 2}}, {50, {0}}}},
                      CasoLote{"tamanos_crecientes", 64, true, {1200, 1300, 1452}, {{1300, {1, 0}}, {1452, {2}}}},
                      CasoLote{"dos_cortos_seguidos", 64, true, {50, 50, 1452}, {{50, {0, 1}}, {1452, {2}}}},
                      // During the handshake packets keep their order.
                      CasoLote{"en_orden_durante_el_saludo", 64, false, {300, 1200}, {{300, {0}}, {1200, {1}}}}),
    [](const auto& i) { return std::string(i.param.nombre); });

// A run longer than one UDP datagram can hold (64 full packets) is sent in
// pieces the kernel takes, and every packet arrives whole and in order.
TEST(SocketUdp, UnaTandaMayorQueUnDatagramaLlegaEntera) {
    constexpr size_t SEGMENTO = 1452, PAQUETES = 64;
    asio::io_context io;
    asio::ip::udp::socket rx(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    rx.set_option(asio::socket_base::receive_buffer_size(4 << 20));
    rx.non_blocking(true);
    auto tx = SocketUdp::abrir(io.get_executor(), 0);
    ASSERT_TRUE(tx) << tx.error().mostrar();

    std::vector<uint8_t> datos(SEGMENTO * PAQUETES);
    for (size_t i = 0; i < PAQUETES; ++i) std::memset(datos.data() + i * SEGMENTO, int(i), SEGMENTO);
    tx->enviar(rx.local_endpoint(), datos, SEGMENTO);

    std::vector<std::vector<uint8_t>> llegados;
    std::vector<uint8_t> buf(65536);
    prueba::esperar([&] {
        boost::system::error_code ec;
        for (;;) {
            size_t n = rx.receive(asio::buffer(buf), 0, ec);
            if (ec) break;
            llegados.emplace_back(buf.begin(), buf.begin() + long(n));
        }
        return llegados.size() >= PAQUETES;
    });
    ASSERT_EQ(llegados.size(), PAQUETES);
    for (size_t i = 0; i < PAQUETES; ++i) {
        ASSERT_EQ(llegados[i].size(), SEGMENTO) << "paquete " << i;
        EXPECT_TRUE(std::all_of(llegados[i].begin(), llegados[i].end(), [&](uint8_t b) { return b == i; }))
            << "paquete " << i;
    }
}

}  // namespace
}  // namespace brinvel::nodo

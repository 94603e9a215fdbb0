#include "asincronia/limite.hpp"
#include "base/utf8.hpp"
#include "captura/cuadro.hpp"
#include "proto/flujo_asio.hpp"
#include "proto/marco.hpp"
#include "proto/mensaje.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace brinvel;
using namespace std::chrono_literals;
namespace asio = boost::asio;
using asio::awaitable;
using Bytes = std::vector<uint8_t>;

namespace {

template <class T>
T correr(awaitable<T> a) {
    asio::io_context io;
    auto f = asio::co_spawn(io, std::move(a), asio::use_future);
    io.run();
    return f.get();
}

std::string texto_de(ErrorDecodificacion e) { return error_decodificacion(e).mostrar(); }

Bytes con_marco(const Bytes& cuerpo) {
    auto n = static_cast<uint32_t>(cuerpo.size());
    Bytes m(4 + cuerpo.size());
    for (int i = 0; i < 4; ++i) m[i] = uint8_t(n >> (8 * i));
    std::copy(cuerpo.begin(), cuerpo.end(), m.begin() + 4);
    return m;
}

// A scripted peer: hands out its pieces one per read (split to the reader's
// room), then ends the stream or fails. Remembers the largest room offered.
class FlujoGuion final : public FlujoLectura {
public:
    explicit FlujoGuion(std::deque<Bytes> piezas, std::optional<std::string> falla = std::nullopt)
        : piezas_(std::move(piezas)), falla_(std::move(falla)) {}

    awaitable<Resultado<size_t>> leer_algo(std::span<uint8_t> destino) override {
        mayor_espacio = std::max(mayor_espacio, destino.size());
        ++lecturas;
        while (!piezas_.empty() && pos_ == piezas_.front().size()) {
            piezas_.pop_front();
            pos_ = 0;
        }
        if (piezas_.empty()) {
            if (falla_) co_return Error(*falla_);
            co_return size_t{0};
        }
        auto& p = piezas_.front();
        size_t n = std::min(p.size() - pos_, destino.size());
        std::copy_n(p.begin() + static_cast<std::ptrdiff_t>(pos_), n, destino.begin());
        pos_ += n;
        co_return n;
    }

    size_t mayor_espacio = 0;
    int lecturas = 0;

private:
    std::deque<Bytes> piezas_;
    size_t pos_ = 0;
    std::optional<std::string> falla_;
};

class EscrituraMemoria final : public FlujoEscritura {
public:
    awaitable<Resultado<void>> escribir_todo(std::span<const uint8_t> datos) override {
        if (falla) co_return Error(*falla);
        escrito.insert(escrito.end(), datos.begin(), datos.end());
        co_return Resultado<void>();
    }
    Bytes escrito;
    std::optional<std::string> falla;
};

template <class T>
std::string resultado_o_error(const Resultado<T>& r) {
    return r ? std::string("bien") : r.error().mostrar();
}

}  // namespace

// --- The encoding, byte for byte ---

TEST(Codificacion, FormasExactasDeMensajes) {
    struct Caso {
        const char* nombre;
        Mensaje m;
        Bytes cuerpo;
    };
    const Caso casos[] = {
        {"fin", FinSesion{}, {0x0B}},
        {"chat", Chat{"abc"}, {0x0C, 0x03, 0x61, 0x62, 0x63}},
        {"rueda", Rueda{-1, 1}, {0x03, 0x01, 0x02}},
        {"respuesta sin codigo", RespuestaComando{7, "ok", std::nullopt}, {0x10, 0x07, 0x02, 'o', 'k', 0x00}},
        {"respuesta codigo 1", RespuestaComando{7, "ok", 1}, {0x10, 0x07, 0x02, 'o', 'k', 0x01, 0x02}},
        {"boton",
         Boton{BotonRaton::medio, true, 0.5f, 1.0f},
         {0x02, 0x02, 0x01, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3F}},
        {"tecla F12", Tecla{tecla::F{12}, true}, {0x05, 0x10, 0x0C, 0x01}},
        {"tecla ñ", Tecla{tecla::Caracter{U'ñ'}, false}, {0x05, 0x00, 0x02, 0xC3, 0xB1, 0x00}},
        {"elegir maximo", ElegirPantalla{4294967295u}, {0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
        {"saludo", Saludo{2, "Ana", "", 300, ""}, {0x00, 0x02, 0x03, 'A', 'n', 'a', 0x00, 0xAC, 0x02, 0x00}},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(codificar(c.m), c.cuerpo) << c.nombre;
        auto d = decodificar<Mensaje>(c.cuerpo);
        ASSERT_TRUE(d) << c.nombre << ": " << d.error().mostrar();
        EXPECT_EQ(*d, c.m) << c.nombre;
    }
    // The frame is the little-endian length, then the body.
    EscrituraMemoria w;
    ASSERT_TRUE(correr(escribir_mensaje(w, Mensaje(FinSesion{}))));
    ASSERT_TRUE(correr(escribir_mensaje(w, Mensaje(Chat{"abc"}))));
    EXPECT_EQ(w.escrito, (Bytes{0x01, 0, 0, 0, 0x0B, 0x05, 0, 0, 0, 0x0C, 0x03, 0x61, 0x62, 0x63}));
}

TEST(Codificacion, CuadroPantallaDelEjemplo) {
    CuadroPantalla c{1440, 900, {Mosaico{64, 0, {0xAA, 0xBB, 0xCC}}}, std::nullopt};
    Bytes cuerpo = {0xA0, 0x0B, 0x84, 0x07, 0x01, 0x40, 0x00, 0x03, 0xAA, 0xBB, 0xCC, 0x00};
    EXPECT_EQ(codificar(c), cuerpo);
    EXPECT_EQ(decodificar<CuadroPantalla>(cuerpo).value(), c);
    c.puntero = PunteroCuadro{0.25f, 1.0f};
    EXPECT_EQ(decodificar<CuadroPantalla>(codificar(c)).value(), c);
}

TEST(Codificacion, Varints) {
    struct Caso {
        Bytes entrada;
        std::optional<uint32_t> u32;  // nullopt: bad varint
    };
    const Caso casos32[] = {
        {{0x00}, 0},
        {{0x80, 0x00}, 0},  // longer forms are accepted
        {{0x7F}, 127},
        {{0x80, 0x01}, 128},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 4294967295u},
        {{0x80, 0x80, 0x80, 0x80, 0x00}, 0},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x10}, std::nullopt},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, std::nullopt},
    };
    for (const auto& c : casos32) {
        auto r = decodificar<uint32_t>(c.entrada);
        if (c.u32)
            EXPECT_EQ(r.value(), *c.u32);
        else
            EXPECT_EQ(resultado_o_error(r), texto_de(ErrorDecodificacion::varint_invalido));
    }
    Bytes maximo64(9, 0xFF);
    maximo64.push_back(0x01);
    EXPECT_EQ(decodificar<uint64_t>(maximo64).value(), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(codificar(std::numeric_limits<uint64_t>::max()), maximo64);
    maximo64.back() = 0x02;
    EXPECT_EQ(resultado_o_error(decodificar<uint64_t>(maximo64)), texto_de(ErrorDecodificacion::varint_invalido));
    EXPECT_EQ(resultado_o_error(decodificar<uint32_t>(Bytes{0x80, 0x80})),
              texto_de(ErrorDecodificacion::fin_inesperado));
    EXPECT_EQ(codificar(uint32_t{300}), (Bytes{0xAC, 0x02}));  // always the shortest form

    const std::pair<int32_t, uint32_t> zigzag[] = {
        {0, 0}, {-1, 1}, {1, 2}, {-2, 3}, {2, 4}, {INT32_MAX, 4294967294u}, {INT32_MIN, 4294967295u}};
    for (auto [n, z] : zigzag) {
        EXPECT_EQ(codificar(n), codificar(z)) << n;
        EXPECT_EQ(decodificar<int32_t>(codificar(z)).value(), n);
    }
}

TEST(Codificacion, CuerposQueNoSeDecodifican) {
    using E = ErrorDecodificacion;
    struct Caso {
        const char* nombre;
        Bytes cuerpo;
        E error;
    };
    const Caso casos[] = {
        {"cuerpo vacío", {}, E::fin_inesperado},
        {"etiqueta 17", {0x11}, E::variante_desconocida},
        {"botón 3", {0x02, 0x03, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, E::variante_desconocida},
        {"tecla 17", {0x05, 0x11, 0x01}, E::variante_desconocida},
        {"booleano 2", {0x0E, 0x01, 0x02, 0x00, 0x00, 0x00}, E::booleano_invalido},
        {"saludo cortado en codigo", {0x00, 0x02, 0x00, 0x00, 0x00, 0x05, 'a', 'b'}, E::fin_inesperado},
        {"saludo sin codigo", {0x00, 0x02, 0x00, 0x00, 0x00}, E::fin_inesperado},
        {"carácter de 5 bytes", {0x05, 0x00, 0x05, 'a', 'b', 'c', 'd', 'e', 0x01}, E::caracter_invalido},
        {"carácter vacío", {0x05, 0x00, 0x00, 0x01}, E::caracter_invalido},
        {"carácter cortado", {0x05, 0x00, 0x03, 0xE2, 0x82}, E::fin_inesperado},
        {"carácter no UTF-8", {0x05, 0x00, 0x01, 0xFF, 0x01}, E::caracter_invalido},
        {"texto no UTF-8", {0x06, 0x02, 0xC3, 0x28}, E::texto_invalido},
        {"texto sustituto", {0x06, 0x03, 0xED, 0xA0, 0x80}, E::texto_invalido},
        {"texto largo de más", {0x06, 0x05, 'a'}, E::fin_inesperado},
        {"marcador opcional 2", {0x10, 0x01, 0x00, 0x02}, E::opcional_invalido},
        {"float corto", {0x01, 0x00, 0x00, 0x00}, E::fin_inesperado},
        {"lista cortada", {0x08, 0x00, 0x05, 0x00, 0x00, 0x00}, E::fin_inesperado},
        {"lista de cuenta absurda", {0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, E::lista_demasiado_larga},
    };
    for (const auto& c : casos)
        EXPECT_EQ(resultado_o_error(decodificar<Mensaje>(c.cuerpo)), texto_de(c.error)) << c.nombre;
}

// Lists bounded by what the record allows, refused on their count, even when
// every byte of the items is present (a 3-byte tile or a 4-byte display
// would otherwise grow many times over in memory).
TEST(Codificacion, ListasConTopePorRegistro) {
    auto aceptacion = [](size_t pantallas) {
        Aceptacion a{"equipo", std::vector<Pantalla>(pantallas, Pantalla{"", 1, 1, false}), true, true, true, "macos",
                     false};
        return codificar(Mensaje(a));
    };
    EXPECT_TRUE(decodificar<Mensaje>(aceptacion(MAXIMO_PANTALLAS)));
    EXPECT_EQ(resultado_o_error(decodificar<Mensaje>(aceptacion(MAXIMO_PANTALLAS + 1))),
              texto_de(ErrorDecodificacion::lista_demasiado_larga));
    EXPECT_EQ(resultado_o_error(decodificar<Mensaje>(aceptacion(1'000'000))),
              texto_de(ErrorDecodificacion::lista_demasiado_larga));

    const struct {
        uint32_t ancho, alto;
        size_t mosaicos;
        bool valido;
    } casos[] = {
        {130, 70, 6, true},
        {130, 70, 7, false},
        {64, 64, 1, true},
        {64, 65, 2, true},
        {64, 64, 2, false},
        {0, 0, 0, true},
        {0, 900, 1, false},
        {1, 1, 1, true},
        {1440, 900, 345, true},
        {1440, 900, 346, false},
        {1440, 900, 1'000'000, false},
    };
    for (const auto& c : casos) {
        const CuadroPantalla cuadro{c.ancho, c.alto, std::vector<Mosaico>(c.mosaicos), std::nullopt};
        auto r = decodificar<CuadroPantalla>(codificar(cuadro));
        if (c.valido)
            EXPECT_EQ(r.value(), cuadro);
        else
            EXPECT_EQ(resultado_o_error(r), texto_de(ErrorDecodificacion::lista_demasiado_larga))
                << c.ancho << "×" << c.alto << " " << c.mosaicos;
    }
}

TEST(Codificacion, LoQueSigueAUnRegistroCompletoSeIgnora) {
    Saludo s{2, "Luis", "AbC234", 8192, "5qmEmmTLYD8m"};
    Bytes cuerpo = codificar(Mensaje(s));
    cuerpo.insert(cuerpo.end(), {0x01, 0x02, 0xFF});
    EXPECT_EQ(decodificar<Mensaje>(cuerpo).value(), Mensaje(s));

    // A character's bytes holding two characters give the first.
    auto t = decodificar<Mensaje>(Bytes{0x05, 0x00, 0x02, 'a', 'b', 0x01}).value();
    EXPECT_EQ(t, Mensaje(Tecla{tecla::Caracter{U'a'}, true}));
}

// --- Frames on a stream ---

TEST(Marco, FlujosCortadosDanLosTextosExactos) {
    struct Caso {
        const char* nombre;
        std::deque<Bytes> piezas;
        std::optional<std::string> falla;
        std::string error;
    };
    const Caso casos[] = {
        {"nada", {}, std::nullopt, "la conexión se cerró: el flujo terminó"},
        {"dos bytes de longitud", {{0x05, 0x00}}, std::nullopt, "la conexión se cerró: el flujo terminó"},
        {"reinicio en la longitud", {{0x05}}, "flujo reiniciado", "la conexión se cerró: flujo reiniciado"},
        {"cuerpo a medias", {{0x05, 0, 0, 0, 0x0C, 0x03}}, std::nullopt, "mensaje incompleto: el flujo terminó"},
        {"conexión perdida en el cuerpo",
         {{0x05, 0, 0, 0, 0x0C}},
         "conexión perdida",
         "mensaje incompleto: conexión perdida"},
        {"longitud cero", {{0, 0, 0, 0}}, std::nullopt, texto_de(ErrorDecodificacion::fin_inesperado)},
        {"cuerpo ilegible", {con_marco({0x11})}, std::nullopt, texto_de(ErrorDecodificacion::variante_desconocida)},
    };
    for (const auto& c : casos) {
        FlujoGuion f(c.piezas, c.falla);
        EXPECT_EQ(resultado_o_error(correr(leer_mensaje<Mensaje>(f))), c.error) << c.nombre;
        // A buffered reader fails the same way.
        FlujoGuion g(c.piezas, c.falla);
        LectorMarcos lector(g);
        auto cuerpo = correr(lector.leer());
        EXPECT_EQ(cuerpo ? resultado_o_error(decodificar<Mensaje>(*cuerpo)) : cuerpo.error().mostrar(), c.error)
            << c.nombre << ", con el lector";
        if (!cuerpo && c.error.starts_with("la conexión se cerró")) {
            EXPECT_TRUE(entre_marcos(cuerpo.error())) << c.nombre;
        }
    }
}

TEST(Marco, LimiteDeTamano) {
    {
        // One byte over the limit: refused from the length alone.
        FlujoGuion f({{0x01, 0x00, 0x00, 0x04}, Bytes(100, 0)});
        EXPECT_EQ(resultado_o_error(correr(leer_mensaje<Mensaje>(f))), "mensaje demasiado grande (67108865 bytes)");
        EXPECT_EQ(f.lecturas, 1);
    }
    {
        // Exactly the limit passes: a zero-filled body reads as an empty greeting.
        std::deque<Bytes> piezas = {{0x00, 0x00, 0x00, 0x04}};
        for (int i = 0; i < 64; ++i) piezas.push_back(Bytes(1 << 20, 0));
        FlujoGuion f(std::move(piezas));
        auto m = correr(leer_mensaje<Mensaje>(f));
        ASSERT_TRUE(m) << m.error().mostrar();
        EXPECT_EQ(*m, Mensaje(Saludo{0, "", "", 0, ""}));
    }
}

TEST(Marco, LongitudAnunciadaNoReservaMemoria) {
    // A peer announces 64 MiB and sends a few bytes: the reader has not made
    // room for the whole body.
    FlujoGuion f({{0x00, 0x00, 0x00, 0x04}, Bytes(10, 0)}, "sin respuesta");
    EXPECT_EQ(resultado_o_error(correr(leer_mensaje<Mensaje>(f))), "mensaje incompleto: sin respuesta");
    EXPECT_LT(f.mayor_espacio, size_t{1} << 20);
}

// Frames come out whole and in order however the stream cuts them: all in
// one read, a byte per read, or cut inside lengths and bodies, with a body
// longer than the reader's buffer among them.
TEST(Marco, ElLectorDevuelveCadaMarcoComoSeCorte) {
    const std::vector<Bytes> cuerpos = {{0x0B}, Bytes(BUFER_LECTOR_MARCOS + 4000, 0x5A), {0x0C, 0x01, 'a'}, {}};
    Bytes todo;
    for (const Bytes& c : cuerpos) {
        const Bytes m = con_marco(c);
        todo.insert(todo.end(), m.begin(), m.end());
    }
    auto cortado = [&](size_t cada) {
        std::deque<Bytes> piezas;
        for (size_t i = 0; i < todo.size(); i += cada)
            piezas.emplace_back(todo.begin() + static_cast<std::ptrdiff_t>(i),
                                todo.begin() + static_cast<std::ptrdiff_t>(std::min(todo.size(), i + cada)));
        return piezas;
    };
    for (size_t cada : {todo.size(), size_t{1}, size_t{3}, size_t{4097}, BUFER_LECTOR_MARCOS - 2}) {
        FlujoGuion f(cortado(cada));
        LectorMarcos lector(f);
        for (size_t i = 0; i < cuerpos.size(); ++i) {
            auto c = correr(lector.leer());
            ASSERT_TRUE(c) << cada << ", marco " << i << ": " << c.error().mostrar();
            EXPECT_EQ(*c, cuerpos[i]) << cada << ", marco " << i;
        }
        auto fin = correr(lector.leer());
        ASSERT_FALSE(fin);
        EXPECT_TRUE(entre_marcos(fin.error())) << cada << ": " << fin.error().mostrar();
    }
}

// Small frames that arrived together cost one read of the stream, and an
// announced length reserves nothing by itself.
TEST(Marco, ElLectorLeeUnaVezLoQueLlegoJunto) {
    Bytes dos = con_marco({0x0B});
    const Bytes otro = con_marco({0x0C, 0x01, 'a'});
    dos.insert(dos.end(), otro.begin(), otro.end());
    FlujoGuion f({dos});
    LectorMarcos lector(f);
    ASSERT_TRUE(correr(lector.leer()));
    ASSERT_TRUE(correr(lector.leer()));
    EXPECT_EQ(f.lecturas, 1);

    FlujoGuion g({{0x00, 0x00, 0x00, 0x04}, Bytes(10, 0)}, "sin respuesta");
    LectorMarcos grande(g);
    EXPECT_EQ(resultado_o_error(correr(grande.leer())), "mensaje incompleto: sin respuesta");
    EXPECT_LT(g.mayor_espacio, size_t{1} << 20);
}

TEST(Marco, BytesSobrantesDentroDelMarcoSeSaltan) {
    Bytes flujo = con_marco({0x0C, 0x01, 'a', 0xEE, 0xEE});  // Chat "a" and two stray bytes
    auto fin = con_marco({0x0B});
    flujo.insert(flujo.end(), fin.begin(), fin.end());
    std::deque<Bytes> piezas;
    for (uint8_t b : flujo) piezas.push_back({b});  // one byte per read
    FlujoGuion f(std::move(piezas));
    EXPECT_EQ(correr(leer_mensaje<Mensaje>(f)).value(), Mensaje(Chat{"a"}));
    EXPECT_EQ(correr(leer_mensaje<Mensaje>(f)).value(), Mensaje(FinSesion{}));
    EXPECT_EQ(resultado_o_error(correr(leer_mensaje<Mensaje>(f))), "la conexión se cerró: el flujo terminó");
}

TEST(Marco, ErrorDeEscrituraSinCambios) {
    EscrituraMemoria w;
    w.falla = "el flujo fue detenido por el otro lado";
    auto r = correr(escribir_mensaje(w, Mensaje(Chat{"hola"})));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mostrar(), "el flujo fue detenido por el otro lado");
}

TEST(Marco, CadaVarianteIdaYVueltaPorUnSocket) {
    const std::vector<Mensaje> todos = {
        Saludo{2, "Técnico Ñandú", "k9Xb2Q", 16384, "5qmEmmTLYD8m"},
        Movimiento{0.125f, 0.875f},
        Boton{BotonRaton::secundario, false, 1.0f, 0.0f},
        Rueda{-120, 3},
        Modificadores{true, false, true, false},
        Tecla{tecla::Caracter{U'😀'}, true},
        Texto{"¡hola, mundo!"},
        ElegirPantalla{3},
        Aceptacion{"Equipo de Ana",
                   {Pantalla{"Display 1", 1440, 900, true}, Pantalla{"Display 2", 1920, 1080, false}},
                   true,
                   false,
                   true,
                   "macos",
                   true},
        Despedida{"La clave no es correcta."},
        Portapapeles{"copiado\nen dos líneas"},
        FinSesion{},
        Chat{""},
        Resolucion{1280},
        InformeRed{true, false, true, false, true},
        Comando{42, "ls -la ~"},
        RespuestaComando{42, "total 0", -1},
    };
    ASSERT_EQ(todos.size(), std::variant_size_v<Mensaje>);
    const std::vector<TeclaRemota> teclas = {
        tecla::Enter{},    tecla::Tab{},    tecla::Retroceso{}, tecla::Escape{}, tecla::Espacio{}, tecla::Suprimir{},
        tecla::Insertar{}, tecla::Inicio{}, tecla::Fin{},       tecla::RePag{},  tecla::AvPag{},   tecla::Izquierda{},
        tecla::Derecha{},  tecla::Arriba{}, tecla::Abajo{},     tecla::F{1},
    };
    std::vector<Mensaje> enviados = todos;
    for (const auto& t : teclas) enviados.push_back(Tecla{t, false});

    for (size_t i = 0; i < todos.size(); ++i) EXPECT_EQ(codificar(todos[i]).front(), i);  // wire tag = index

    asio::io_context io;
    asio::local::stream_protocol::socket a(io), b(io);
    asio::local::connect_pair(a, b);
    FlujoAsio<asio::local::stream_protocol::socket> ida(std::move(a)), vuelta(std::move(b));
    auto escritor = asio::co_spawn(
        io,
        [&]() -> awaitable<bool> {
            for (const auto& m : enviados)
                if (!co_await escribir_mensaje(ida, m)) co_return false;
            ida.flujo().shutdown(asio::socket_base::shutdown_send);
            co_return true;
        },
        asio::use_future);
    auto lector = asio::co_spawn(
        io,
        [&]() -> awaitable<std::vector<Mensaje>> {
            std::vector<Mensaje> r;
            for (;;) {
                auto m = co_await leer_mensaje<Mensaje>(vuelta);
                if (!m) break;
                r.push_back(std::move(*m));
            }
            co_return r;
        },
        asio::use_future);
    io.run();
    EXPECT_TRUE(escritor.get());
    EXPECT_EQ(lector.get(), enviados);
}

TEST(Marco, LecturaConLimiteSeCancelaYNoDaError) {
    asio::io_context io;
    asio::local::stream_protocol::socket a(io), b(io);
    asio::local::connect_pair(a, b);
    FlujoAsio<asio::local::stream_protocol::socket> silencioso(std::move(b));
    auto r = asio::co_spawn(io, con_limite(20ms, leer_mensaje<Mensaje>(silencioso)), asio::use_future);
    io.run();
    EXPECT_FALSE(r.get().has_value());  // timed out, not "la conexión se cerró"
}

// Every alternative once: a new message must be sorted here too.
TEST(Mensajes, CualesSonEntrada) {
    const std::pair<Mensaje, bool> casos[] = {
        {Saludo{}, false},    {Movimiento{}, true},        {Boton{}, true},
        {Rueda{}, true},      {Modificadores{}, true},     {Tecla{}, true},
        {Texto{}, true},      {ElegirPantalla{}, false},   {Aceptacion{}, false},
        {Despedida{}, false}, {Portapapeles{}, false},     {FinSesion{}, false},
        {Chat{}, false},      {Resolucion{}, false},       {InformeRed{}, false},
        {Comando{}, false},   {RespuestaComando{}, false},
    };
    std::set<size_t> vistos;
    for (const auto& [m, entrada] : casos) {
        vistos.insert(m.index());
        EXPECT_EQ(es_entrada(m), entrada) << "alternativa " << m.index();
    }
    EXPECT_EQ(vistos.size(), std::variant_size_v<Mensaje>);
}

TEST(Utf8, ReparacionReemplazaCadaSubsecuenciaInvalida) {
    struct Caso {
        std::string entrada, salida;
    };
    const std::string R = "\xEF\xBF\xBD";  // U+FFFD
    const Caso casos[] = {
        {"", ""},
        {"año €", "año €"},
        {"\x80", R},
        {"a\xFF"
         "b",
         "a" + R + "b"},
        {"\xC3", R},      // cut at the end
        {"\xE2\x82", R},  // two of three bytes: one U+FFFD
        {"\xE2\x82"
         "A",
         R + "A"},
        {"\xC0\xAF", R + R},                  // overlong
        {"\xED\xA0\x80", R + R + R},          // surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {std::string("x\0y", 3), std::string("x\0y", 3)},
    };
    for (const auto& c : casos) {
        std::string r = brinvel::reparar_utf8(c.entrada);
        EXPECT_EQ(r, c.salida) << c.entrada;
        EXPECT_TRUE(brinvel::utf8_valido(std::span(reinterpret_cast<const uint8_t*>(r.data()), r.size())));
    }
}

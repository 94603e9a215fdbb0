// The directory client against the directory server on loopback, and against
// a small fake for answers the real server never gives.
#include "apoyo/conexiones_calladas.hpp"
#include "apoyo/directorio_prueba.hpp"
#include "apoyo/red_propia.hpp"
#include "clientes.hpp"
#include "directorio/cliente.hpp"
#include "dobles/contexto_falso.hpp"
#include "dobles/proveedor_falso.hpp"
#include "red/registro_directorio.hpp"
#include "servidor.hpp"

#include "asincronia/runtime.hpp"
#include "asincronia/tarea.hpp"
#include "estado/estado.hpp"
#include "tls/confianza.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

using namespace brinvel;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;

namespace {

fs::path carpeta_certificados;

using prueba::carpeta_temporal_nueva;

LlaveSecreta semilla(uint8_t n) {
    std::array<uint8_t, 32> b{};
    b.fill(n);
    return LlaveSecreta(b);
}

int64_t ahora_s() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

template <class T>
T correr(Runtime& rt, asio::awaitable<T> a) {
    return asio::co_spawn(rt.ejecutor(), std::move(a), asio::use_future).get();
}

// A server that answers whatever the test says (a status and a body), with
// this file's certificates, and keeps every request it received.
struct ServidorFalso : prueba::ProveedorFalso {
    using Responder = std::function<std::pair<unsigned, std::string>(const Peticion&)>;
    explicit ServidorFalso(Responder r)
        : ProveedorFalso(
              [r = std::move(r)](const Peticion& p) {
                  auto [estado, cuerpo] = r(p);
                  return prueba::falsa(estado, std::move(cuerpo));
              },
              carpeta_certificados) {}
};

// The real server with its own store, a clock the test can move and the log
// kept in memory.
struct Directorio : prueba::DirectorioDePrueba {
    explicit Directorio(unsigned por_minuto = 30) : DirectorioDePrueba(carpeta_certificados, por_minuto) {}
};

// What the registration loop reported, in order.
struct Avisos {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> estados;
    std::vector<std::string> codigos;

    AvisosRegistro receptor() {
        return AvisosRegistro{
            [this](EnDirectorio e) {
                std::lock_guard l(m);
                estados.push_back(static_cast<int>(e));
                cv.notify_all();
            },
            [this](std::string c) {
                std::lock_guard l(m);
                codigos.push_back(std::move(c));
                cv.notify_all();
            },
        };
    }
    bool esperar_estados(size_t n, std::chrono::milliseconds limite = 30s) {
        std::unique_lock l(m);
        return cv.wait_for(l, limite, [&] { return estados.size() >= n; });
    }
};

bool esperar_que(std::function<bool()> condicion, std::chrono::milliseconds limite = 30s) {
    for (auto fin = std::chrono::steady_clock::now() + limite; std::chrono::steady_clock::now() < fin;) {
        if (condicion()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condicion();
}

// The registration loop run as the program runs it: a task, aborted at the end.
class Bucle {
public:
    Bucle(Runtime& rt, std::string base, LlaveSecreta s, Avisos& avisos, OpcionesRegistro op)
        : tarea_(lanzar(rt.ejecutor(),
                        bucle_registro(rt.bloqueante(), std::move(base), std::move(s), avisos.receptor(), op))) {}
    ~Bucle() { parar(); }
    // True when the loop ended by itself within `limite`.
    bool terminado(std::chrono::milliseconds limite) {
        return esperar_que([&] { return tarea_.terminada(); }, limite);
    }
    void parar() {
        tarea_.abortar();
        EXPECT_TRUE(esperar_que([&] { return tarea_.terminada(); })) << "the loop did not stop";
    }

private:
    Tarea tarea_;
};

OpcionesRegistro opciones(const fs::path& carpeta, std::chrono::milliseconds exito, std::chrono::milliseconds fallo) {
    OpcionesRegistro op;
    op.carpeta = carpeta;
    op.tras_exito = exito;
    op.tras_fallo = fallo;
    return op;
}

std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class EntornoDirectorio : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        carpeta_certificados = carpeta_temporal_nueva("certificados");
        std::string orden =
            "bash '" BRINVEL_FUENTES "/servidores/certificado.sh' '" + carpeta_certificados.string() + "'";
        ASSERT_EQ(std::system(orden.c_str()), 0);
        fijar_ca_extra_http((carpeta_certificados / "ca.pem").string());
        ::unsetenv("BRINVEL_CAPTURA");
    }
    void TearDown() override { fs::remove_all(carpeta_certificados); }
};
const auto* entorno = ::testing::AddGlobalTestEnvironment(new EntornoDirectorio);

class DirectorioTest : public ::testing::Test {
protected:
    Runtime rt{2};
    fs::path datos = carpeta_temporal_nueva("datos");
    ~DirectorioTest() override { fs::remove_all(datos); }
};

}  // namespace

// ---- Registration ----

TEST_F(DirectorioTest, RegistroExitosoYConsulta) {
    Directorio d;
    Avisos avisos;
    auto s = semilla(1);
    LlavePublica propia = s.publica();
    {
        Bucle b(rt, d.base(), s, avisos, opciones(datos, 1h, 1h));
        ASSERT_TRUE(avisos.esperar_estados(1));
    }
    EXPECT_EQ(avisos.estados, std::vector<int>{1});
    EXPECT_EQ(avisos.codigos, std::vector<std::string>{codigo_de_llave(propia, 0)});
    EXPECT_FALSE(fs::exists(datos / "variante"));  // nothing changed

    auto k = consultar_codigo(d.base(), codigo_de_llave(propia, 0));
    ASSERT_TRUE(k) << k.error().mostrar();
    EXPECT_EQ(*k, propia);

    // The log names codes and key prefixes, never a whole key or signature.
    std::string log = d.registro();
    EXPECT_NE(log.find(codigo_de_llave(propia, 0)), std::string::npos) << log;
    EXPECT_EQ(log.find(a_hex(propia)), std::string::npos) << log;
    EXPECT_NE(log.find(a_hex(propia).substr(0, 8)), std::string::npos) << log;
}

TEST_F(DirectorioTest, ConflictoPasaALaSiguienteVarianteYLaGuarda) {
    Directorio d;
    auto s = semilla(2);
    LlavePublica propia = s.publica();
    // Another key already holds this computer's variant-0 code.
    auto otra = a_hex(semilla(3).publica());
    ASSERT_TRUE(d.servidor->almacen().guardar(codigo_de_llave(propia, 0), {otra, 0, ahora_s(), ahora_s()}));

    Avisos avisos;
    {
        Bucle b(rt, d.base(), s, avisos, opciones(datos, 1h, 1h));
        ASSERT_TRUE(avisos.esperar_estados(1));
    }
    EXPECT_EQ(avisos.estados, std::vector<int>{1});
    // The 409 moves to variant 1 at once, the directory then confirms it.
    std::vector<std::string> esperados{codigo_de_llave(propia, 1), codigo_de_llave(propia, 1)};
    EXPECT_EQ(avisos.codigos, esperados);
    EXPECT_EQ(leer(datos / "variante"), "1");
    EXPECT_EQ(consultar_codigo(d.base(), codigo_de_llave(propia, 1)).value(), propia);
    // The other key keeps its code.
    auto e = d.servidor->almacen().buscar(codigo_de_llave(propia, 0));
    ASSERT_TRUE(e && *e);
    EXPECT_EQ((*e)->llave, otra);
}

namespace {
using ContextoContado = prueba::ContextoFalso;
}  // namespace

TEST_F(DirectorioTest, LaTareaDeRegistroEscribeEnElEstado) {
    Directorio d;
    auto s = semilla(25);
    LlavePublica propia = s.publica();
    auto otra = a_hex(semilla(26).publica());
    ASSERT_TRUE(d.servidor->almacen().guardar(codigo_de_llave(propia, 0), {otra, 0, ahora_s(), ahora_s()}));
    auto contexto = std::make_shared<ContextoContado>();
    Compartido c(estado_inicial(std::chrono::steady_clock::now()), contexto);
    EXPECT_EQ(con_estado(c, [](Estado& e) { return e.equipo.en_directorio; }), EnDirectorio::Activando);

    Tarea t = lanzar(rt.ejecutor(), registrar_en_directorio(rt.bloqueante(), d.base(), s, c, opciones(datos, 1h, 1h)));
    EXPECT_TRUE(esperar_que(
        [&] { return con_estado(c, [](Estado& e) { return e.equipo.en_directorio; }) == EnDirectorio::Activo; }));
    EXPECT_TRUE(esperar_que([&] { return contexto->repintados == 3; }));
    t.abortar();
    ASSERT_TRUE(esperar_que([&] { return t.terminada(); }));
    EXPECT_EQ(con_estado(c, [](Estado& e) { return e.equipo.codigo; }), codigo_de_llave(propia, 1));
    // The 409's new code, the confirmed code and the status: each repainted.
    EXPECT_EQ(contexto->repintados, 3);
}

TEST_F(DirectorioTest, ElServidorRechazaRegistrosMalos) {
    Directorio d;
    auto s = semilla(4);
    uint64_t ahora = static_cast<uint64_t>(ahora_s());
    auto cuerpo = [&](auto cambiar) {
        auto j = nlohmann::json::parse(cuerpo_registro(s, 2, ahora));
        cambiar(j);
        return j.dump();
    };
    auto firma_de_otro = nlohmann::json::parse(cuerpo_registro(semilla(5), 2, ahora))["firma"];
    struct Caso {
        const char* nombre;
        std::string cuerpo;
        long estado;
    } casos[] = {
        {"firma de otra llave", cuerpo([&](auto& j) { j["firma"] = firma_de_otro; }), 403},
        {"variante cambiada tras firmar", cuerpo([](auto& j) { j["variante"] = 3; }), 403},
        {"ts de hace 10 minutos", cuerpo_registro(s, 2, ahora - 600), 400},
        {"ts 10 minutos adelante", cuerpo_registro(s, 2, ahora + 600), 400},
        {"variante 16", cuerpo_registro(s, 16, ahora), 400},
        {"variante negativa", cuerpo([](auto& j) { j["variante"] = -1; }), 400},
        {"variante texto", cuerpo([](auto& j) { j["variante"] = "2"; }), 400},
        {"sin id", cuerpo([](auto& j) { j.erase("id"); }), 400},
        {"id corto", cuerpo([](auto& j) { j["id"] = "abcd"; }), 400},
        {"firma no hex", cuerpo([](auto& j) { j["firma"] = std::string(128, 'z'); }), 400},
        {"no es JSON", "{firma", 400},
        {"un arreglo", "[]", 400},
        {"cuerpo enorme", std::string(5000, ' ') + "{}", 413},
    };
    for (const auto& c : casos) {
        auto cliente = cliente_directorio();
        ASSERT_TRUE(cliente);
        auto r = cliente->post_json(d.base() + "/v1/registro", c.cuerpo);
        ASSERT_TRUE(r) << c.nombre << ": " << r.error().mostrar();
        EXPECT_EQ(r->estado, c.estado) << c.nombre << ": " << r->cuerpo;
    }
    // None of them registered anything.
    for (uint8_t v = 0; v < 16; ++v)
        EXPECT_FALSE(consultar_codigo(d.base(), codigo_de_llave(s.publica(), v))) << int(v);
    EXPECT_EQ(d.registro().find(firma_de_otro.get<std::string>().substr(0, 20)), std::string::npos);
}

TEST_F(DirectorioTest, UnRegistroAnteriorNoSePuedeRepetir) {
    Directorio d;
    auto s = semilla(6);
    uint64_t ahora = static_cast<uint64_t>(ahora_s());
    std::string viejo = cuerpo_registro(s, 0, ahora - 60);
    std::string nuevo = cuerpo_registro(s, 1, ahora);
    auto enviar = [&](const std::string& c) {
        auto r = cliente_directorio()->post_json(d.base() + "/v1/registro", c);
        EXPECT_TRUE(r);
        return r ? r->estado : 0;
    };
    EXPECT_EQ(enviar(viejo), 200);
    EXPECT_EQ(enviar(nuevo), 200);
    EXPECT_EQ(enviar(nuevo), 200);  // the same request again changes nothing
    // Played again after a newer one, the old request would take the key back
    // to its old code.
    EXPECT_EQ(enviar(viejo), 400);
    EXPECT_TRUE(consultar_codigo(d.base(), codigo_de_llave(s.publica(), 1)));
    auto anterior = consultar_codigo(d.base(), codigo_de_llave(s.publica(), 0));
    ASSERT_FALSE(anterior);
    EXPECT_EQ(anterior.error().mostrar(), "No hay ningún equipo con el código " +
                                              agrupar_codigo(codigo_de_llave(s.publica(), 0)) +
                                              ". Revise lo que escribió.");
}

TEST_F(DirectorioTest, FormaDeLaPeticionDeRegistro) {
    ServidorFalso f([](auto&) { return std::pair<unsigned, std::string>{200, "{}"}; });
    auto s = semilla(7);
    Intento i = intentar_registro(f.base(), s, 5);
    EXPECT_EQ(i.desenlace, Desenlace::Exito);
    auto p = f.peticiones();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].method(), http::verb::post);
    EXPECT_EQ(p[0].target(), "/v1/registro");
    EXPECT_EQ(p[0][http::field::user_agent], "Brinvel/1.0.3");
    EXPECT_EQ(p[0][http::field::content_type], "application/json");

    const std::string& cuerpo = p[0].body();
    auto j = nlohmann::json::parse(cuerpo);
    EXPECT_EQ(cuerpo, j.dump());  // compact
    std::vector<std::string> claves;
    for (auto it = j.begin(); it != j.end(); ++it) claves.push_back(it.key());
    EXPECT_EQ(claves, (std::vector<std::string>{"firma", "id", "ts", "variante", "version"}));
    EXPECT_LT(cuerpo.find("\"firma\""), cuerpo.find("\"id\""));
    EXPECT_LT(cuerpo.find("\"variante\""), cuerpo.find("\"version\""));
    EXPECT_EQ(j["id"], a_hex(s.publica()));
    EXPECT_EQ(j["variante"], 5);
    EXPECT_EQ(j["version"], "1.0.3");
    EXPECT_TRUE(j["ts"].is_number_unsigned());
    EXPECT_LE(std::abs(j["ts"].get<int64_t>() - ahora_s()), 5);

    std::string firmado = "brinvel/registro/2|" + a_hex(s.publica()) + "|5|" + std::to_string(j["ts"].get<uint64_t>());
    auto firma = de_hex(j["firma"].get<std::string>());
    ASSERT_TRUE(firma);
    ASSERT_EQ(firma->size(), 64u);
    EXPECT_EQ(j["firma"].get<std::string>(), a_hex(reinterpret_cast<const uint8_t*>(firma->data()), 64));
    auto pk = s.publica();
    EXPECT_EQ(
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(firma->data()),
                                    reinterpret_cast<const unsigned char*>(firmado.data()), firmado.size(), pk.data()),
        0);
}

TEST_F(DirectorioTest, BaseConBarraFinalEnElRegistro) {
    // The base is used exactly as given: "…/" + "/v1/registro".
    ServidorFalso f([](auto&) { return std::pair<unsigned, std::string>{200, ""}; });
    intentar_registro(f.base() + "/", semilla(8), 0);
    ASSERT_EQ(f.peticiones().size(), 1u);
    EXPECT_EQ(f.peticiones()[0].target(), "//v1/registro");
    // Our server takes that path as the registration path.
    Directorio d;
    EXPECT_EQ(intentar_registro(d.base() + "/", semilla(8), 0).desenlace, Desenlace::Exito);
}

TEST(InterpretarRegistro, Respuestas) {
    LlavePublica propia = semilla(9).publica();
    std::string c3 = codigo_de_llave(propia, 3);
    struct Caso {
        long estado;
        std::string cuerpo;
        Desenlace desenlace;
        std::optional<uint8_t> variante;
        std::optional<std::string> codigo;
    } casos[] = {
        {409, R"({"variante":3})", Desenlace::Ocupado, {}, {}},
        {201, "", Desenlace::Exito, {}, {}},
        {204, "no es json", Desenlace::Exito, {}, {}},
        {200, R"({"variante":3,"codigo":")" + c3 + R"("})", Desenlace::Exito, 3, c3},
        // A code of another key is not taken; the variant still is.
        {200, R"({"variante":3,"codigo":"ABCDEFGHJKLM"})", Desenlace::Exito, 3, {}},
        {200, R"({"codigo":""})", Desenlace::Exito, {}, {}},
        {200, R"({"codigo":7})", Desenlace::Exito, {}, {}},
        {200, R"({"variante":16})", Desenlace::Exito, {}, {}},
        {200, R"({"variante":-1})", Desenlace::Exito, {}, {}},
        {200, R"({"variante":"3"})", Desenlace::Exito, {}, {}},
        {200, R"({"variante":3.0})", Desenlace::Exito, {}, {}},
        {200, R"({"variante":0})", Desenlace::Exito, 0, {}},
        {200, R"([3])", Desenlace::Exito, {}, {}},
        {500, R"({"variante":3})", Desenlace::Fallo, {}, {}},
        {404, "", Desenlace::Fallo, {}, {}},
        {302, "", Desenlace::Fallo, {}, {}},
    };
    for (const auto& c : casos) {
        Intento i = interpretar_registro({c.estado, c.cuerpo}, propia);
        EXPECT_EQ(i.desenlace, c.desenlace) << c.estado << " " << c.cuerpo;
        EXPECT_EQ(i.variante, c.variante) << c.estado << " " << c.cuerpo;
        EXPECT_EQ(i.codigo, c.codigo) << c.estado << " " << c.cuerpo;
    }
}

TEST_F(DirectorioTest, RespuestaConfirmaOtraVariante) {
    auto s = semilla(10);
    LlavePublica propia = s.publica();
    std::string c3 = codigo_de_llave(propia, 3);
    ServidorFalso f([&](auto&) {
        return std::pair<unsigned, std::string>{200, R"({"variante":3,"codigo":")" + c3 + R"("})"};
    });
    Avisos avisos;
    Bucle b(rt, f.base(), s, avisos, opciones(datos, 1h, 1h));
    ASSERT_TRUE(avisos.esperar_estados(1));
    b.parar();
    EXPECT_EQ(leer(datos / "variante"), "3");
    EXPECT_EQ(avisos.codigos, std::vector<std::string>{c3});
}

TEST_F(DirectorioTest, RespuestaConCodigoAjenoSeIgnora) {
    ServidorFalso f([](auto&) {
        return std::pair<unsigned, std::string>{200, R"({"variante":3,"codigo":"ABCDEFGHJKLM"})"};
    });
    Avisos avisos;
    Bucle b(rt, f.base(), semilla(11), avisos, opciones(datos, 1h, 1h));
    ASSERT_TRUE(avisos.esperar_estados(1));
    b.parar();
    EXPECT_EQ(avisos.estados, std::vector<int>{1});
    EXPECT_EQ(leer(datos / "variante"), "3");
    EXPECT_TRUE(avisos.codigos.empty());
}

TEST_F(DirectorioTest, CreadoSinCuerpoEsExitoYEsperaLoDeUnExito) {
    // Waits tell the outcome apart: only the success wait is short.
    ServidorFalso f([](auto&) { return std::pair<unsigned, std::string>{201, ""}; });
    Avisos avisos;
    Bucle b(rt, f.base(), semilla(12), avisos, opciones(datos, 10ms, 1h));
    ASSERT_TRUE(avisos.esperar_estados(3));
    b.parar();
    EXPECT_EQ(avisos.estados[0], 1);
    EXPECT_EQ(avisos.estados[2], 1);
    EXPECT_FALSE(fs::exists(datos / "variante"));
}

TEST_F(DirectorioTest, FallosMarcanCeroYEsperanLoDeUnFallo) {
    for (unsigned estado : {500u, 404u}) {
        ServidorFalso f([&](auto&) { return std::pair<unsigned, std::string>{estado, R"({"variante":3})"}; });
        Avisos avisos;
        Bucle b(rt, f.base(), semilla(13), avisos, opciones(datos, 1h, 10ms));
        ASSERT_TRUE(avisos.esperar_estados(3)) << estado;
        b.parar();
        EXPECT_EQ(avisos.estados[0], 0) << estado;
        EXPECT_EQ(avisos.estados[2], 0) << estado;
        EXPECT_TRUE(avisos.codigos.empty());
        EXPECT_FALSE(fs::exists(datos / "variante")) << estado;
    }
    // No server at all.
    tcp::endpoint libre;
    {
        asio::io_context io;
        tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
        libre = a.local_endpoint();
    }
    Avisos avisos;
    Bucle b(rt, "https://127.0.0.1:" + std::to_string(libre.port()), semilla(13), avisos, opciones(datos, 1h, 10ms));
    ASSERT_TRUE(avisos.esperar_estados(2));
    b.parar();
    EXPECT_EQ(avisos.estados[0], 0);
}

TEST_F(DirectorioTest, TodasLasVariantesOcupadasHacenUnaPausa) {
    std::mutex m;
    std::vector<int> variantes;
    ServidorFalso f([&](const auto& req) {
        std::lock_guard l(m);
        variantes.push_back(nlohmann::json::parse(req.body())["variante"].template get<int>());
        return std::pair<unsigned, std::string>{409, ""};
    });
    auto s = semilla(14);
    LlavePublica propia = s.publica();
    Avisos avisos;
    Bucle b(rt, f.base(), s, avisos, opciones(datos, 1h, 1h));
    ASSERT_TRUE(avisos.esperar_estados(1));
    // Give a runaway loop the chance to show itself.
    EXPECT_FALSE(f.esperar(17, 300ms));
    b.parar();

    EXPECT_EQ(avisos.estados, std::vector<int>{0});
    std::vector<int> esperadas(16);
    std::vector<std::string> codigos;
    for (int v = 0; v < 16; ++v) {
        esperadas[v] = v;
        codigos.push_back(codigo_de_llave(propia, static_cast<uint8_t>((v + 1) % 16)));
    }
    EXPECT_EQ(variantes, esperadas);
    EXPECT_EQ(avisos.codigos, codigos);
    EXPECT_EQ(leer(datos / "variante"), "0");
}

TEST_F(DirectorioTest, VarianteFueraDeRangoVuelveAlRango) {
    std::mutex m;
    std::vector<int> variantes;
    ServidorFalso f([&](const auto& req) {
        std::lock_guard l(m);
        variantes.push_back(nlohmann::json::parse(req.body())["variante"].template get<int>());
        return std::pair<unsigned, std::string>{variantes.size() == 1 ? 409u : 200u, ""};
    });
    std::ofstream(datos / "variante") << "200";
    Avisos avisos;
    Bucle b(rt, f.base(), semilla(15), avisos, opciones(datos, 1h, 1h));
    ASSERT_TRUE(avisos.esperar_estados(1));
    b.parar();
    EXPECT_EQ(variantes, (std::vector<int>{200, 9}));
    EXPECT_EQ(leer(datos / "variante"), "9");
}

TEST_F(DirectorioTest, ModoCapturaNoEnviaNada) {
    ServidorFalso f([](auto&) { return std::pair<unsigned, std::string>{200, ""}; });
    OpcionesRegistro op = opciones(datos, 10ms, 10ms);
    op.modo_captura = true;
    Avisos avisos;
    Bucle b(rt, f.base(), semilla(16), avisos, op);
    bool termino = b.terminado(5s);
    EXPECT_TRUE(termino);
    EXPECT_EQ(avisos.estados, std::vector<int>{1});
    EXPECT_FALSE(f.esperar(1, 100ms));
}

TEST_F(DirectorioTest, SinLaCaExtraNoSeConfia) {
    // Verification is never off: our self-signed server is refused without
    // the extra CA.
    Directorio d;
    const auto ca = ca_extra_http();
    fijar_ca_extra_http(std::nullopt);
    auto r = cliente_directorio()->get(d.base() + "/v1/equipo/ABCDEFGHJKLM");
    fijar_ca_extra_http(ca);
    EXPECT_FALSE(r);
    auto k = consultar_codigo(d.base(), "ABCDEFGHJKLM");
    ASSERT_FALSE(k);
    EXPECT_NE(k.error().mostrar(), "No se pudo consultar el código. Pida al otro equipo su dirección completa.");
}

// The system's store and the extra CA are both trusted, each alone is enough,
// and a server signed by neither is refused (the server here is signed by
// this file's CA; the other folder holds an unrelated one).
TEST_F(DirectorioTest, LaConfianzaUneElSistemaYLaCaExtra) {
    prueba::CarpetaTemporal otra("otra-ca");
    std::string orden = "bash '" BRINVEL_FUENTES "/servidores/certificado.sh' '" + otra.ruta.string() + "' >/dev/null";
    ASSERT_EQ(std::system(orden.c_str()), 0);
    const fs::path propia = carpeta_certificados / "ca.pem", ajena = otra.ruta / "ca.pem";
    ServidorFalso f([](auto&) { return std::pair<unsigned, std::string>{200, "{}"}; });
    struct Caso {
        const char* nombre;
        std::optional<fs::path> sistema;
        std::optional<std::string> extra;
        bool confiado;
    } casos[] = {
        {"en el sistema, con otra CA extra", propia, ajena.string(), true},
        {"en la CA extra", ajena, propia.string(), true},
        {"en el sistema, sin CA extra", propia, std::nullopt, true},
        {"en ninguno", ajena, ajena.string(), false},
        {"en ninguno, sin CA extra", ajena, std::nullopt, false},
        {"CA extra ilegible", propia, (otra.ruta / "no-existe.pem").string(), false},
    };
    for (const auto& c : casos) {
        OpcionesHttp o;
        o.limite = 10s;
        o.confianza_sistema = c.sistema;
        o.ca_extra = c.extra;
        auto cliente = ClienteHttp::crear(o);
        ASSERT_TRUE(cliente) << c.nombre;
        auto r = cliente->get(f.base() + "/");
        EXPECT_EQ(static_cast<bool>(r), c.confiado) << c.nombre << (r ? "" : ": " + r.error().mostrar());
    }
}

// ---- Lookup ----

TEST_F(DirectorioTest, ConsultaDeCadaEstado) {
    Directorio d;
    auto s = semilla(20);
    LlavePublica propia = s.publica();
    ASSERT_EQ(intentar_registro(d.base(), s, 0).desenlace, Desenlace::Exito);
    std::string codigo = codigo_de_llave(propia, 0);

    auto k = consultar_codigo(d.base(), codigo);
    ASSERT_TRUE(k) << k.error().mostrar();
    EXPECT_EQ(*k, propia);

    auto desconocido = consultar_codigo(d.base(), "ABCDEFGHJKLM");
    ASSERT_FALSE(desconocido);
    EXPECT_EQ(desconocido.error().mostrar(),
              "No hay ningún equipo con el código ABC-DEF-GHJ-KLM. Revise lo que escribió.");

    d.desfase = 14 * 60;  // still within 15 minutes
    EXPECT_TRUE(consultar_codigo(d.base(), codigo));
    d.desfase = 16 * 60;
    auto viejo = consultar_codigo(d.base(), codigo);
    ASSERT_FALSE(viejo);
    EXPECT_EQ(viejo.error().mostrar(),
              "El equipo " + agrupar_codigo(codigo) + " no está en línea. Pida que abra Brinvel.");
}

TEST_F(DirectorioTest, DemasiadasConsultas) {
    Directorio d(5);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(consultar_codigo(d.base(), "ABCDEFGHJKLM"));
    auto r = consultar_codigo(d.base(), "ABCDEFGHJKLM");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mostrar(), "Demasiados intentos. Espere un minuto.");
    d.desfase = 61;  // a new minute
    r = consultar_codigo(d.base(), "ABCDEFGHJKLM");
    EXPECT_EQ(r.error().mostrar(), "No hay ningún equipo con el código ABC-DEF-GHJ-KLM. Revise lo que escribió.");
}

TEST_F(DirectorioTest, ConsultaContraRespuestasRaras) {
    LlavePublica llave = semilla(21).publica();
    std::string codigo = codigo_de_llave(llave, 7);
    std::string hex = a_hex(llave);
    std::string otra = a_hex(semilla(22).publica());
    LlavePublica mala{};
    mala[0] = 2;  // not on the curve
    const std::string sin_respuesta = "No se pudo consultar el código. Pida al otro equipo su dirección completa.";
    struct Caso {
        unsigned estado;
        std::string cuerpo;
        std::string error;  // empty: the key comes back
    } casos[] = {
        {200, R"({"id":")" + hex + R"("})", ""},
        {200, R"({"id":")" + hex + R"(","otro":1})", ""},
        {200, R"({"id":")" + otra + R"("})", "La respuesta no corresponde al código."},
        {200, R"({"id":7})", "respuesta inválida"},
        {200, R"({})", "respuesta inválida"},
        {200, R"([")" + hex + R"("])", "respuesta inválida"},
        {200, R"({"id":")" + hex.substr(0, 62) + R"("})", "respuesta inválida"},
        {200, R"({"id":")" + hex + R"(00"})", "respuesta inválida"},
        {200, R"({"id":")" + hex.substr(0, 63) + R"("})", "el identificador de la respuesta no es hexadecimal"},
        {200, R"({"id":")" + std::string(64, 'x') + R"("})", "el identificador de la respuesta no es hexadecimal"},
        {200, R"({"id":")" + a_hex(mala) + R"("})", "la llave de la respuesta no es una llave Ed25519 válida"},
        {201, R"({"id":")" + hex + R"("})", "No se pudo consultar el código (201 Created)."},
        {204, "", "No se pudo consultar el código (204 No Content)."},
        {302, "", "No se pudo consultar el código (302 Found)."},
        {500, "", "No se pudo consultar el código (500 Internal Server Error)."},
        {599, "", "No se pudo consultar el código (599 <unknown status code>)."},
    };
    for (const auto& c : casos) {
        ServidorFalso f([&](auto&) { return std::pair<unsigned, std::string>{c.estado, c.cuerpo}; });
        auto r = consultar_codigo(f.base(), codigo);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.cuerpo << ": " << r.error().mostrar();
            EXPECT_EQ(*r, llave);
        } else {
            ASSERT_FALSE(r) << c.cuerpo;
            EXPECT_EQ(r.error().mostrar(), c.error) << c.estado << " " << c.cuerpo;
        }
    }
    // A body that is not JSON gives the reader's error.
    ServidorFalso f([](auto&) { return std::pair<unsigned, std::string>{200, "<html>"}; });
    auto r = consultar_codigo(f.base(), codigo);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "la respuesta del directorio no es JSON válido");
}

TEST_F(DirectorioTest, ConsultaSinRespuesta) {
    const std::string esperado = "No se pudo consultar el código. Pida al otro equipo su dirección completa.";
    uint16_t libre;
    {
        asio::io_context io;
        tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
        libre = a.local_endpoint().port();
    }
    // Nothing listening; and a server that closes at once.
    auto r = consultar_codigo("https://127.0.0.1:" + std::to_string(libre), "ABCDEFGHJKLM");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mostrar(), esperado);

    asio::io_context io;
    tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
    std::thread t([&] {
        tcp::socket s(io);
        a.accept(s);
        s.close();
    });
    r = consultar_codigo("https://127.0.0.1:" + std::to_string(a.local_endpoint().port()), "ABCDEFGHJKLM");
    t.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mostrar(), esperado);
}

TEST_F(DirectorioTest, RutaDeLaConsultaSinBarrasDeMas) {
    ServidorFalso f([](auto&) { return std::pair<unsigned, std::string>{404, ""}; });
    for (std::string base : {f.base(), f.base() + "/", f.base() + "///"}) consultar_codigo(base, "ABCDEFGHJKLM");
    // Anything but a bare code never becomes a path.
    EXPECT_FALSE(consultar_codigo(f.base(), "ABC-DEF-GHJ-KLM"));
    EXPECT_FALSE(consultar_codigo(f.base(), "../v1/registro"));
    auto p = f.peticiones();
    ASSERT_EQ(p.size(), 3u);
    for (auto& q : p) {
        EXPECT_EQ(q.method(), http::verb::get);
        EXPECT_EQ(q.target(), "/v1/equipo/ABCDEFGHJKLM");
        EXPECT_EQ(q[http::field::user_agent], "Brinvel/1.0.3");
    }
}

TEST_F(DirectorioTest, ResolverDestino) {
    Directorio d;
    auto s = semilla(23), otra = semilla(24);
    LlavePublica propia = s.publica(), ajena = otra.publica();
    ASSERT_EQ(intentar_registro(d.base(), s, 0).desenlace, Desenlace::Exito);
    ASSERT_EQ(intentar_registro(d.base(), otra, 0).desenlace, Desenlace::Exito);
    const std::string mismo = "Ese es el código de este mismo equipo.";
    std::string codigo_ajeno = agrupar_codigo(codigo_de_llave(ajena, 0));
    struct Caso {
        std::string texto;
        std::optional<LlavePublica> llave;
        std::string error;
    } casos[] = {
        {codigo_ajeno, ajena, ""},
        {" " + codigo_ajeno + " ", ajena, ""},
        {direccion_de_llave(ajena), ajena, ""},
        {codigo_de_llave(propia, 0), std::nullopt, mismo},
        {agrupar_codigo(codigo_de_llave(propia, 0)), std::nullopt, mismo},
        {direccion_de_llave(propia), std::nullopt, mismo},
        {a_hex(propia), std::nullopt, mismo},
        {"ABC-DEF-GHJ-KLM", std::nullopt,
         "No hay ningún equipo con el código ABC-DEF-GHJ-KLM. Revise lo que escribió."},
        {"ABC\tDEF-GHJ-KLM", std::nullopt, "Escriba el código del otro equipo o su dirección completa."},
    };
    for (const auto& c : casos) {
        auto r = correr(rt, resolver_destino(rt.bloqueante(), c.texto, d.base() + "/", propia));
        if (c.llave) {
            ASSERT_TRUE(r) << c.texto << ": " << r.error().mostrar();
            EXPECT_EQ(*r, *c.llave);
        } else {
            ASSERT_FALSE(r) << c.texto;
            EXPECT_EQ(r.error().mostrar(), c.error) << c.texto;
        }
    }
}

// ---- Helpers ----

TEST(Cliente, UrlDirectorio) {
    struct Caso {
        std::string ajuste, esperado;
    } casos[] = {
        {"https://otro.example:8443", "https://otro.example:8443"},
        {"  https://otro.example/ \n", "https://otro.example/"},
        {"", BRINVEL_DIRECTORIO_URL},
        {" \t\n", BRINVEL_DIRECTORIO_URL},
        {"\u00A0https://otro.example\u3000", "https://otro.example"},
    };
    for (const auto& c : casos) EXPECT_EQ(url_directorio(c.ajuste), c.esperado);
    EXPECT_FALSE(std::string(BRINVEL_DIRECTORIO_URL).empty());
}

TEST(Cliente, FrasesDeEstado) {
    struct Caso {
        long estado;
        std::string frase;
    } casos[] = {{200, "OK"},
                 {201, "Created"},
                 {404, "Not Found"},
                 {429, "Too Many Requests"},
                 {503, "Service Unavailable"},
                 {299, "<unknown status code>"},
                 {0, "<unknown status code>"}};
    for (const auto& c : casos) EXPECT_EQ(frase_de_estado(c.estado), c.frase);
}

// ---- Server limits ----

std::unique_ptr<directorio::ServidorDirectorio> servidor_con(std::chrono::milliseconds limite, size_t conexiones,
                                                             size_t por_cliente = 32,
                                                             std::string direccion = "127.0.0.1") {
    directorio::OpcionesServidor op;
    op.direccion = std::move(direccion);
    op.puerto = 0;
    op.certificado = (carpeta_certificados / "servidor.pem").string();
    op.llave = (carpeta_certificados / "servidor.key").string();
    op.base_datos = ":memory:";
    op.limite_peticion = limite;
    op.maximo_conexiones = conexiones;
    op.maximo_por_cliente = por_cliente;
    op.limite_encabezado = std::min<std::chrono::milliseconds>(limite, 1s);
    op.registro = [](const std::string&) {};
    auto s = directorio::ServidorDirectorio::crear(op);
    if (!s) throw std::runtime_error(s.error().mostrar());
    (*s)->arrancar();
    return std::move(*s);
}

// Never more connections than the limit: an idle one gives up its place to
// a client with a request, and the limit still holds.
TEST_F(DirectorioTest, ElServidorLimitaLasConexiones) {
    auto s = servidor_con(10s, 1);
    std::string base = "https://127.0.0.1:" + std::to_string(s->puerto());
    asio::io_context io;
    tcp::socket callado(io);
    callado.connect({asio::ip::make_address("127.0.0.1"), s->puerto()});
    ASSERT_TRUE(esperar_que([&] { return s->conexiones_abiertas() == 1; }));
    // One client, so that the second request reuses the only place.
    auto cliente = cliente_directorio();
    auto r = cliente->get(base + "/v1/equipo/ABCDEFGHJKLM");
    ASSERT_TRUE(r) << r.error().mostrar();
    EXPECT_EQ(r->estado, 404);
    char c;
    boost::system::error_code e;
    callado.read_some(asio::buffer(&c, 1), e);  // returns once the server hangs up
    EXPECT_TRUE(e == asio::error::eof || e == asio::error::connection_reset) << e.message();
    EXPECT_LE(s->conexiones_abiertas(), 1u);
    auto m = cliente->post_json(base + "/v1/equipo/ABCDEFGHJKLM", "{}");
    ASSERT_TRUE(m) << m.error().mostrar();
    EXPECT_EQ(m->estado, 405);
}

TEST_F(DirectorioTest, ElServidorCortaConexionesCalladas) {
    auto s = servidor_con(100ms, 8);
    asio::io_context io;
    tcp::socket callado(io);
    callado.connect({asio::ip::make_address("127.0.0.1"), s->puerto()});
    char c;
    boost::system::error_code e;
    callado.read_some(asio::buffer(&c, 1), e);  // returns once the server hangs up
    EXPECT_TRUE(e == asio::error::eof || e == asio::error::connection_reset) << e.message();
    EXPECT_TRUE(esperar_que([&] { return s->conexiones_abiertas() == 0; }));
}

// ---- Abuse from one address ----

TEST(Clientes, ClaveDeCliente) {
    const struct {
        const char *ip, *clave, *bloque;
    } casos[] = {
        {"192.0.2.1", "192.0.2.1", "192.0.2.0/24"},
        {"::ffff:192.0.2.1", "192.0.2.1", "192.0.2.0/24"},
        {"192.0.2.255", "192.0.2.255", "192.0.2.0/24"},
        {"192.0.3.1", "192.0.3.1", "192.0.3.0/24"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff::1", "2001:db8:1:2::/64", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64", "2001:db8:1:3::/64"},
        {"::1", "::/64", "::/64"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(clave_de_cliente(asio::ip::make_address(c.ip)), c.clave) << c.ip;
        EXPECT_EQ(bloque_de_cliente(asio::ip::make_address(c.ip)), c.bloque) << c.ip;
    }
}

TEST(Clientes, LimitadorPorVentana) {
    using A = LimitadorVentana::Admision;
    LimitadorVentana l(2, 60, 2);
    EXPECT_EQ(l.admitir("a", 0), A::si);
    EXPECT_EQ(l.admitir("a", 10), A::si);
    EXPECT_EQ(l.admitir("a", 20), A::no);  // the first refusal: one log line
    EXPECT_EQ(l.admitir("a", 30), A::no_otra_vez);
    EXPECT_EQ(l.admitir("a", 59), A::no_otra_vez);
    EXPECT_EQ(l.admitir("b", 59), A::si);
    EXPECT_EQ(l.admitir("c", 59), A::no_otra_vez);  // no room for a third key while both live
    EXPECT_EQ(l.admitir("a", 60), A::si);           // a new window
    EXPECT_EQ(l.admitir("c", 120), A::si);          // expired windows make room

    auto cupo = std::make_shared<CupoPorCliente>(2);
    auto p1 = CupoPorCliente::tomar(cupo, "x", "b");
    auto p2 = CupoPorCliente::tomar(cupo, "x", "b");
    ASSERT_TRUE(p1 && p2);
    EXPECT_FALSE(CupoPorCliente::tomar(cupo, "x", "b"));
    EXPECT_TRUE(CupoPorCliente::tomar(cupo, "y", "b"));
    p1.reset();
    EXPECT_EQ(cupo->en_uso("x"), 1u);
    EXPECT_TRUE(CupoPorCliente::tomar(cupo, "x", "b"));
}

// Registrations are limited per address like lookups, a refused burst is one
// log line, and codes long unregistered are swept while recent ones stay.
TEST(Clientes, RegistrosLimitadosYBarrido) {
    auto almacen = directorio::Almacen::abrir(":memory:").value();
    int64_t ahora = 1'000'000;
    directorio::OpcionesServicio op;
    op.registros_por_minuto = 3;
    op.consultas_por_minuto = 2;
    op.reloj = [&] { return ahora; };
    directorio::Servicio servicio(*almacen, op);
    auto registro = [&](const std::string& clave) {
        return servicio.atender({"POST", "/v1/registro", "{}", "2001:db8::1", clave});
    };
    const std::string red = clave_de_cliente(asio::ip::make_address("2001:db8::1"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(registro(red).estado, 400u);
    auto r = registro(red);
    EXPECT_EQ(r.estado, 429u);
    EXPECT_TRUE(r.registrar);
    for (int i = 0; i < 100; ++i) {
        r = registro(clave_de_cliente(asio::ip::make_address("2001:db8::" + std::to_string(i + 2))));
        EXPECT_EQ(r.estado, 429u);  // the same /64
        EXPECT_FALSE(r.registrar);
    }
    EXPECT_EQ(registro("2001:db8:0:1::/64").estado, 400u);  // another /64

    // Lookups from one /64 share their limit.
    auto consulta = [&](const char* ip) {
        return servicio.atender(
            {"GET", "/v1/equipo/ABCDEFGHJKLM", "", ip, clave_de_cliente(asio::ip::make_address(ip))});
    };
    EXPECT_EQ(consulta("2001:db8::a").estado, 404u);
    EXPECT_EQ(consulta("2001:db8::b").estado, 404u);
    EXPECT_EQ(consulta("2001:db8::c").estado, 429u);

    ASSERT_TRUE(almacen->guardar("AAAAAAAAAAAA", {std::string(64, 'a'), 0, ahora - op.retencion - 1, 0}));
    ASSERT_TRUE(almacen->guardar("BBBBBBBBBBBB", {std::string(64, 'b'), 0, ahora - op.vigencia - 1, 0}));
    ASSERT_TRUE(almacen->guardar("CCCCCCCCCCCC", {std::string(64, 'c'), 0, ahora, 0}));
    EXPECT_EQ(servicio.barrer().value(), 1u);
    EXPECT_FALSE(almacen->buscar("AAAAAAAAAAAA").value());
    EXPECT_TRUE(almacen->buscar("BBBBBBBBBBBB").value());  // still answered "not online"
    EXPECT_TRUE(almacen->buscar("CCCCCCCCCCCC").value());
}

// Connections held open from one address leave the others' lookups alone.
TEST_F(DirectorioTest, UnaDireccionNoAcaparaElServidor) {
    auto s = servidor_con(10s, 64, 8);
    const std::string base = "https://127.0.0.1:" + std::to_string(s->puerto());
    asio::io_context io;
    std::vector<std::unique_ptr<tcp::socket>> inundacion;
    for (int i = 0; i < 200; ++i) {
        auto c = std::make_unique<tcp::socket>(io);
        c->open(tcp::v4());
        c->bind({asio::ip::make_address("127.0.0.2"), 0});
        boost::system::error_code e;
        c->connect({asio::ip::make_address("127.0.0.1"), s->puerto()}, e);
        if (!e) inundacion.push_back(std::move(c));
    }
    ASSERT_TRUE(esperar_que([&] { return s->conexiones_abiertas() == 8; }, 30s)) << s->conexiones_abiertas();
    int atendidas = 0;
    for (int i = 0; i < 10; ++i) {
        auto r = cliente_directorio()->get(base + "/v1/equipo/ABCDEFGHJKLM");
        atendidas += r && r->estado == 404;
    }
    EXPECT_EQ(atendidas, 10);
    std::fprintf(stderr, "consultas honestas durante la inundación: %d de 10\n", atendidas);
}

// Idle connections from a handful of addresses, each under its own limit,
// fill every place and take it again as soon as it is freed; a client from
// another address is still served: it takes an idle place of the address
// holding most.
TEST_F(DirectorioTest, UnasPocasDireccionesNoLlenanElServidor) {
    constexpr size_t PLAZAS = 64;
    auto s = servidor_con(10s, PLAZAS, 8);
    const std::string base = "https://127.0.0.1:" + std::to_string(s->puerto());
    prueba::ConexionesCalladas inundacion(s->puerto(), 16, 8);
    ASSERT_TRUE(esperar_que([&] { return s->conexiones_abiertas() >= PLAZAS; }, 30s)) << s->conexiones_abiertas();
    int atendidas = 0;
    for (int i = 0; i < 20; ++i) {
        auto r = cliente_directorio()->get(base + "/v1/equipo/ABCDEFGHJKLM");
        atendidas += r && r->estado == 404;
    }
    std::fprintf(stderr, "consultas honestas con %zu plazas llenas desde 16 direcciones: %d de 20\n", PLAZAS,
                 atendidas);
    EXPECT_GE(atendidas, 19);
}

// Lookups from one client at a time, as people make them: how many were answered.
int consultas_atendidas(const std::string& base, int cuantas) {
    int atendidas = 0;
    for (int i = 0; i < cuantas; ++i) {
        auto r = cliente_directorio()->get(base + "/v1/equipo/ABCDEFGHJKLM");
        atendidas += r && r->estado == 404;
    }
    return atendidas;
}

constexpr size_t PLAZAS_DIRECTORIO = 512;  // the server's own default
constexpr int CONSULTAS_HONESTAS = 20;

// One idle connection from each of many addresses fills every place and
// takes it again as soon as it is freed: clients from elsewhere are still
// served, whether the addresses share a few /24 blocks or each has its own.
TEST_F(DirectorioTest, MuchasDireccionesNoLlenanElServidor) {
    const struct {
        const char* nombre;
        size_t por_bloque;
    } casos[] = {{"600 direcciones en 3 bloques /24", 200}, {"600 direcciones, cada una en su /24", 1}};
    for (const auto& c : casos) {
        auto s = servidor_con(10s, PLAZAS_DIRECTORIO);
        prueba::ConexionesCalladas inundacion({asio::ip::make_address("127.0.0.1"), s->puerto()},
                                              prueba::direcciones_locales(600, c.por_bloque));
        ASSERT_TRUE(esperar_que([&] { return s->conexiones_abiertas() >= PLAZAS_DIRECTORIO; }, 60s))
            << c.nombre << ": " << s->conexiones_abiertas();
        const int atendidas =
            consultas_atendidas("https://127.0.0.1:" + std::to_string(s->puerto()), CONSULTAS_HONESTAS);
        std::fprintf(stderr, "%s: %d de %d consultas honestas atendidas\n", c.nombre, atendidas, CONSULTAS_HONESTAS);
        EXPECT_GE(atendidas, 18) << c.nombre;
    }
}

// The same from 600 IPv6 /64 networks, in a network namespace of the test's
// own that holds them all.
TEST_F(DirectorioTest, MuchasRedesIpv6NoLlenanElServidor) {
    if (::geteuid() != 0) GTEST_SKIP() << "hace falta root para un espacio de red propio";
    std::vector<std::string> ordenes;
    std::vector<asio::ip::address> desde;
    for (int i = 1; i <= 600; ++i) {
        char d[64];
        std::snprintf(d, sizeof d, "2001:db8:0:%x::1", i);
        ordenes.push_back(std::string("address add ") + d + "/64 dev lo nodad");
        desde.push_back(asio::ip::make_address(d));
    }
    int atendidas = -1;
    const bool hecho = prueba::en_red_propia(ordenes, [&] {
        auto s = servidor_con(10s, PLAZAS_DIRECTORIO, 32, "::1");
        prueba::ConexionesCalladas inundacion({asio::ip::make_address("::1"), s->puerto()}, desde);
        ASSERT_TRUE(esperar_que([&] { return s->conexiones_abiertas() >= PLAZAS_DIRECTORIO; }, 60s))
            << s->conexiones_abiertas();
        atendidas = consultas_atendidas("https://[::1]:" + std::to_string(s->puerto()), CONSULTAS_HONESTAS);
    });
    if (!hecho) GTEST_SKIP() << "no se pudo hacer el espacio de red (unshare o ip)";
    std::fprintf(stderr, "600 redes /64: %d de %d consultas honestas atendidas\n", atendidas, CONSULTAS_HONESTAS);
    EXPECT_GE(atendidas, 18);
}

// A client that sends its request a byte at a time loses its place at the
// header deadline, whatever the longer request limit.
TEST_F(DirectorioTest, EncabezadoLentoSeCorta) {
    // The request limit outlasts the trickle below: only the header deadline
    // can end it.
    auto s = servidor_con(1h, 8);
    asio::io_context io;
    asio::ssl::context tls(asio::ssl::context::tls_client);
    asio::ssl::stream<tcp::socket> flujo(io, tls);
    flujo.next_layer().connect({asio::ip::make_address("127.0.0.1"), s->puerto()});
    flujo.handshake(asio::ssl::stream_base::client);
    const std::string pedido = "GET /v1/equipo/ABCDEFGHJKLM HTTP/1.1\r\nHost: x\r\nX-Relleno: ";
    asio::write(flujo, asio::buffer(pedido));
    boost::system::error_code e;
    // One byte every 50 ms for at most a minute: the server must hang up first.
    for (int i = 0; i < 1200 && !e; ++i) {
        asio::write(flujo, asio::buffer("a", 1), e);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(e) << "still open after a minute";
    EXPECT_TRUE(esperar_que([&] { return s->conexiones_abiertas() == 0; }));
}

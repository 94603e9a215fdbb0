// The real road of one message: correr_asistente with the real services,
// the Anthropic protocol over TLS to the fake provider, and a helped side
// that runs the command in a real shell.
#include "apoyo/entorno.hpp"
#include "apoyo/url_proveedor.hpp"
#include "asincronia/bloqueante.hpp"
#include "asistente/ciclo.hpp"
#include "asistente/proveedor.hpp"
#include "consola/servicios_asistente.hpp"
#include "dobles/asistido_falso.hpp"
#include "dobles/proveedor_falso.hpp"
#include "estado/conversacion.hpp"
#include "plataforma/procesos.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <thread>

using namespace brinvel;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

// The helped computer: each command through `sh -c`, as its shell runner does.
boost::asio::awaitable<void> lado_asistido(Runtime& rt, Compartido c, ReceptorCola<Mensaje> rx) {
    while (auto m = co_await rx.recibir()) {
        auto* orden = std::get_if<Comando>(&*m);
        if (!orden) continue;
        auto trabajo = [texto = orden->comando] { return ejecutar_y_leer("sh", {"-c", texto + " 2>&1"}); };
        auto r = co_await ejecutar_bloqueante(rt, std::move(trabajo));
        RespuestaComando respuesta{orden->id, r ? r->salida : r.error().mostrar(),
                                   r ? std::optional<int32_t>(r->estado) : std::nullopt};
        prueba::entregar_respuesta(c, std::move(respuesta));
    }
}

TEST(AsistenteExtremo, UnComandoDeIdaYVuelta) {
    ASSERT_GE(sodium_init(), 0);
    prueba::certificados_de_prueba();
    prueba::EntornoAislado entorno;
    uint8_t azar[8];
    randombytes_buf(azar, sizeof azar);
    std::string ficha;
    for (uint8_t b : azar) ficha += "0123456789abcdef"[b >> 4], ficha += "0123456789abcdef"[b & 15];
    const auto marca = entorno.raiz() / "marca.txt";
    prueba::escribir(marca, ficha);
    const std::string comando = "cat " + marca.string();

    prueba::ProveedorFalso falso([&](const auto& p) {
        prueba::RespuestaFalsa r;
        if (json::parse(p.body())["messages"].size() == 1) {
            json uso = {{"type", "tool_use"},
                        {"id", "toolu_1"},
                        {"name", "ejecutar_comando"},
                        {"input", {{"comando", comando}, {"motivo", "Leer la marca."}}}};
            r.cuerpo = json{{"type", "message"},
                            {"role", "assistant"},
                            {"content", json::array({uso})},
                            {"stop_reason", "tool_use"}}
                           .dump();
        } else {
            r.cuerpo =
                R"({"type":"message","role":"assistant","content":[{"type":"text","text":"Listo."}],"stop_reason":"end_turn"})";
        }
        return r;
    });
    prueba::UrlProveedor url_claude(Proveedor::Claude, falso.base());

    Runtime rt(2);
    Compartido c(Estado{}, nullptr);
    auto [tx, rx] = cola<Mensaje>();
    Sesion s;
    s.salida = std::move(tx);
    s.sistema = "linux";
    modificar(c, [&](Estado& e) { e.sesiones.sesion_saliente = std::move(s); });
    TareaPropia asistido(lanzar(rt.ejecutor(), lado_asistido(rt, c, std::move(rx))));

    auto conv = std::make_shared<Conversacion>();
    conv->llave = "sk-ant-prueba";
    conv->equipo = "Prueba";
    conv->unix = true;
    Tarea t = modificar(c, [&](Estado& e) {
        e.asistente.consola.push_back({EntradaConsola::Pregunta{"Lee la marca"}});
        e.asistente.ia_pensando = true;
        return lanzar(rt.ejecutor(),
                      correr_asistente("Lee la marca", std::nullopt, c, conv, e.asistente.corrida_asistente,
                                       servicios_asistente(rt.bloqueante())));
    });
    const auto fin = std::chrono::steady_clock::now() + 60s;
    while (!t.terminada() && std::chrono::steady_clock::now() < fin) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(t.terminada());

    auto pedidos = falso.peticiones();
    ASSERT_EQ(pedidos.size(), 2u);
    const json segundo = json::parse(pedidos[1].body());
    const json resultado = segundo["messages"].back()["content"][0];
    EXPECT_EQ(resultado["type"], "tool_result");
    EXPECT_EQ(resultado["tool_use_id"], "toolu_1");
    EXPECT_EQ(resultado["content"], "[código de salida 0]\n" + ficha);
    EXPECT_EQ(resultado["is_error"], false);

    auto [consola, pensando] =
        con_estado(c, [](Estado& e) { return std::pair(e.asistente.consola, e.asistente.ia_pensando); });
    EXPECT_FALSE(pensando);
    ASSERT_EQ(consola.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<EntradaConsola::Pregunta>(consola[0].valor));
    auto paso = std::get<EntradaConsola::Paso>(consola[1].valor);
    EXPECT_EQ(paso.estado, EstadoPaso::Terminado);
    EXPECT_EQ(paso.codigo, 0);
    EXPECT_EQ(paso.salida, ficha);
    EXPECT_EQ(consola[2], (EntradaConsola{EntradaConsola::Respuesta{"Listo."}}));
}

}  // namespace

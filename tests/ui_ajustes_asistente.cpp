// The settings' assistant section in headless toolkit frames: what it shows
// for each state of the keys and lists, and what its clicks, typing and Enter
// do to the key files, the settings and the model lists (against the fake
// provider over real HTTPS).
#include "apoyo/entorno.hpp"
#include "apoyo/esperar.hpp"
#include "apoyo/fuentes_prueba.hpp"
#include "apoyo/textos_dibujados.hpp"
#include "apoyo/url_proveedor.hpp"
#include "asistente/llave_ia.hpp"
#include "asistente/proveedor.hpp"
#include "consola/ajustes_asistente.hpp"
#include "dobles/contexto_falso.hpp"
#include "dobles/proveedor_falso.hpp"
#include "dobles/ui_ventana_falsa.hpp"
#include "estado/conversacion.hpp"
#include "piezas/fuentes.hpp"
#include "piezas/tema.hpp"
#include "ui/app.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace brinvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using prueba::buscar_texto;
using prueba::hay_texto;
using prueba::ProveedorFalso;
using prueba::RespuestaFalsa;

constexpr int TECLA_ENTER = 13;
const ImVec2 LEJOS(790, 990);

const std::string PUNTOS = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

RespuestaFalsa lista_anthropic() {
    RespuestaFalsa r;
    r.cuerpo = R"({"data":[{"id":"claude-opus-5","display_name":"Claude Opus 5"},
                           {"id":"claude-sonnet-5","display_name":"Claude Sonnet 5"}],"has_more":false})";
    return r;
}

RespuestaFalsa no_autorizado() {
    RespuestaFalsa r;
    r.estado = 401;
    r.cuerpo = R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})";
    return r;
}

unsigned permisos(const fs::path& p) {
    struct stat s {};
    ::stat(p.c_str(), &s);
    return s.st_mode & 0777;
}

class AjustesAsistente : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        app.fuentes = prueba::fuentes_de_prueba();
        ImGui::GetIO().KeyMap[ImGuiKey_Enter] = TECLA_ENTER;
        ui->compartido = &app.compartido;
    }
    void TearDown() override {
        app.fuentes.reset();
        ImGui::DestroyContext();
    }

    // One frame of the section with the pointer at `raton`.
    void cuadro(ImVec2 raton = LEJOS, bool boton = false, std::string_view letras = {}, bool enter = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 1000);
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = raton;
        io.MouseDown[0] = boton;
        io.KeysDown[TECLA_ENTER] = enter;
        if (!letras.empty()) io.AddInputCharactersUTF8(std::string(letras).c_str());
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("prueba", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        {
            // The width the settings give it on the standard window.
            ImGui::PushItemWidth(428);
            ImGui::BeginGroup();
            ImGui::Dummy(ImVec2(428, 0));
            ImGuiWindow* w = ImGui::GetCurrentWindow();
            float previo = w->ContentRegionRect.Max.x;
            w->ContentRegionRect.Max.x = 20 + 428;
            seccion_asistente(app.entorno(), app.asistente, app.consola);
            w->ContentRegionRect.Max.x = previo;
            ImGui::EndGroup();
            ImGui::PopItemWidth();
        }
        ImGui::End();
        ImGui::Render();
    }
    void clic(ImVec2 p) {
        cuadro(p);
        cuadro(p, true);
        cuadro(p);
    }
    // Clicks the centre of a text drawn in the last frame.
    void clic_en(std::string_view texto) {
        auto t = buscar_texto(texto);
        ASSERT_TRUE(t) << texto;
        clic(t->centro());
    }
    // Clicks into the key field (found by its hint or its hidden characters)
    // and types.
    void escribir(ImVec2 campo, std::string_view letras) {
        clic(campo);
        cuadro(campo, false, letras);
        cuadro(campo);
    }
    void enter(ImVec2 donde) {
        cuadro(donde, false, {}, true);
        cuadro(donde);
    }
    // Frames until `cond` holds, with a generous bound for a loaded machine.
    bool cuadros_hasta(const std::function<bool()>& cond) {
        return prueba::esperar([&] {
            cuadro();
            return cond();
        });
    }

    // Whether a vertex of colour `c` lies inside `r` in the last frame.
    static bool color_en(ImU32 c, const ImRect& r) {
        ImDrawData* d = ImGui::GetDrawData();
        for (int i = 0; i < d->CmdListsCount; ++i)
            for (const ImDrawVert& v : d->CmdLists[i]->VtxBuffer)
                if (v.col == c && r.Contains(v.pos)) return true;
        return false;
    }
    // The 160 x 38 button around its label.
    static ImRect boton_de(const prueba::TextoDibujado& t) {
        ImVec2 c = t.centro();
        return ImRect(ImVec2(c.x - 81, c.y - 20), ImVec2(c.x + 81, c.y + 20));
    }
    // Whether the check square lies on the DeepSeek card (else on Claude's).
    static bool check_en_deepseek() {
        auto check = buscar_texto(utf8(icono::LISTO));
        auto deepseek = buscar_texto("DeepSeekSólo texto");
        EXPECT_TRUE(check && deepseek);
        return check && deepseek && check->caja.Min.x > deepseek->caja.Min.x;
    }

    EstadoModelos estado_modelos() {
        std::lock_guard l(app.asistente.modelos_ia->cerrojo);
        return app.asistente.modelos_ia->estado;
    }
    bool hay_conversacion() {
        return con_estado(app.compartido, [](Estado& e) { return e.asistente.conversacion != nullptr; });
    }
    void con_conversacion() {
        con_estado(app.compartido, [](Estado& e) { e.asistente.conversacion = std::make_shared<Conversacion>(); });
    }
    void lista(Proveedor p, std::vector<ModeloDisponible> l) {
        std::lock_guard g(app.asistente.modelos_ia->cerrojo);
        app.asistente.modelos_ia->listas[indice_lista(p)] = std::move(l);
    }
    void con_llave(Proveedor p, const std::string& llave) {
        ASSERT_TRUE(guardar_llave_ia(p, llave));
        app.ajustes.ia.proveedor = p;
        app.asistente.llave_ia = llave;
        app.consola.modo_ia = true;
    }

    prueba::EntornoAislado entorno;
    Runtime rt{2};
    prueba::VentanaFalsa ventana;
    std::shared_ptr<prueba::ContextoFalso> ui = std::make_shared<prueba::ContextoFalso>();
    App app{&rt, Compartido(estado_inicial(std::chrono::steady_clock::now()), ui), &ventana};
};

TEST(LlaveEnmascarada, OchoPuntosYLosUltimosCuatro) {
    struct Caso {
        const char* llave;
        std::string mostrada;
    };
    const Caso casos[] = {
        {"abc", PUNTOS + "abc"},
        {"sk-ant-1234567890", PUNTOS + "7890"},
        {"abcd", PUNTOS + "abcd"},
        {"clave-ñáéí", PUNTOS + "ñáéí"},  // characters, not bytes
    };
    for (const auto& c : casos) EXPECT_EQ(llave_enmascarada(c.llave), c.mostrada) << c.llave;
}

TEST(PaginasDeLlaves, HostMasRutaFija) {
    EXPECT_EQ(pagina_llave(Proveedor::Claude), std::string(BRINVEL_CONSOLA_ANTHROPIC_URL) + "/settings/keys");
    EXPECT_EQ(pagina_llave(Proveedor::Otro), pagina_llave(Proveedor::Claude));
    EXPECT_EQ(pagina_llave(Proveedor::DeepSeek), std::string(BRINVEL_PLATAFORMA_DEEPSEEK_URL) + "/api_keys");
}

// What the section shows for each state, without any click.
TEST_F(AjustesAsistente, LoQueMuestraCadaEstado) {
    struct Caso {
        std::string nombre;
        Proveedor configurado;
        std::optional<std::string> llave;                    // App.llave_ia (also on disk)
        std::optional<Proveedor> elegido;                    // picked without a stored key
        std::optional<std::vector<ModeloDisponible>> lista;  // of the shown provider
        EstadoModelos estado;
        std::vector<std::string> se_ven;
        std::vector<std::string> no_se_ven;
        bool check_deepseek;
    };
    const std::vector<ModeloDisponible> claude = {{"claude-opus-5", "Claude Opus 5"},
                                                  {"claude-sonnet-5", "Claude Sonnet 5"}};
    const std::vector<Caso> casos = {
        {"primer uso",
         Proveedor::Claude,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {},
         {"Sin configurar", "API key de Anthropic", "sk-ant-…", "Validar y guardar",
          "Se elige de la lista del proveedor al validar su API key.", "Obtener una API key de Anthropic"},
         {"Activo", "Cambiar", "Quitar", "modelos disponibles"},
         false},
        {"Otro cuenta como Claude",
         Proveedor::Otro,
         "sk-ant-prueba-1111",
         std::nullopt,
         claude,
         {EstadoModelos::Tipo::Listo, ""},
         {"Activo · Claude (Anthropic)", PUNTOS + "1111", "Cambiar", "Quitar", "Claude Opus 5   claude-opus-5",
          "2 modelos disponibles en su cuenta."},
         {"Sin configurar", "Validar y guardar", "· Seguir usando la guardada"},
         false},
        {"DeepSeek elegido sin llave",
         Proveedor::Claude,
         "sk-ant-prueba-1111",
         Proveedor::DeepSeek,
         std::nullopt,
         {},
         {"Activo · Claude (Anthropic)", "API key de DeepSeek", "sk-…", "Obtener una API key de DeepSeek",
          "Se elige de la lista del proveedor al validar su API key."},
         {"sk-ant-…", "Quitar", "modelos disponibles"},
         true},
        {"validando",
         Proveedor::Claude,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {EstadoModelos::Tipo::Cargando, ""},
         {"Validando…", "Cargando los modelos de su cuenta…"},
         {"Validar y guardar"},
         false},
        {"error",
         Proveedor::DeepSeek,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {EstadoModelos::Tipo::Error, "La API key no es válida."},
         {"La API key no es válida.", "API key de DeepSeek", "sk-…", "Sin configurar"},
         {},
         true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        prueba::EntornoAislado aislado;
        app.ajustes.ia = {c.configurado, ""};
        app.asistente.llave_ia = c.llave;
        if (c.llave) {
            ASSERT_TRUE(guardar_llave_ia(c.configurado, *c.llave));
        }
        app.asistente.proveedor_elegido = c.elegido;
        app.asistente.cambiando_llave = false;
        Proveedor mostrado = c.elegido ? *c.elegido : c.configurado;
        {
            std::lock_guard l(app.asistente.modelos_ia->cerrojo);
            app.asistente.modelos_ia->listas = {};
            app.asistente.modelos_ia->listas[indice_lista(mostrado)] = c.lista;
            app.asistente.modelos_ia->estado = c.estado;
        }
        cuadro();
        for (const auto& t : c.se_ven) {
            EXPECT_TRUE(hay_texto(t)) << t;
        }
        for (const auto& t : c.no_se_ven) {
            EXPECT_FALSE(hay_texto(t)) << t;
        }
        EXPECT_EQ(check_en_deepseek(), c.check_deepseek);
        // The error line is red, and only there.
        if (c.estado.tipo == EstadoModelos::Tipo::Error) {
            EXPECT_EQ(buscar_texto(c.estado.texto)->color, color::ROJO);
        }
    }
}

TEST_F(AjustesAsistente, LaLlaveSeEscribeOculta) {
    cuadro();
    auto campo = buscar_texto("sk-ant-…");
    ASSERT_TRUE(campo);
    EXPECT_EQ(campo->color, color::GRIS);
    // Around the field, from the left edge to the button.
    const ImRect alrededor(ImVec2(0, campo->caja.Min.y - 14), ImVec2(20 + 262, campo->caja.Max.y + 14));
    EXPECT_FALSE(color_en(color::VERDE, alrededor));
    escribir(campo->centro(), "secreta-99");
    EXPECT_EQ(app.asistente.campo_llave, "secreta-99");
    EXPECT_FALSE(hay_texto("secreta-99"));
    EXPECT_TRUE(hay_texto("**********"));
    // The field holds the keyboard, outlined in green.
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);
    EXPECT_TRUE(color_en(color::VERDE, alrededor));
}

// The whole road of a new key against the fake provider over HTTPS.
TEST_F(AjustesAsistente, ValidarYGuardarContraElProveedor) {
    ProveedorFalso falso([](const auto&) { return lista_anthropic(); });
    prueba::UrlProveedor url_claude(Proveedor::Claude, falso.base());
    con_conversacion();
    cuadro();
    ImVec2 campo = buscar_texto("sk-ant-…")->centro();

    // Nine characters once trimmed: the button stays grey and inert, and
    // neither Enter nor a click starts anything.
    escribir(campo, "  123456789  ");
    auto boton = buscar_texto("Validar y guardar");
    ASSERT_TRUE(boton);
    EXPECT_TRUE(color_en(color::GRIS, boton_de(*boton)));
    EXPECT_FALSE(color_en(color::TEXTO, boton_de(*boton)));
    enter(campo);
    clic(boton->centro());
    cuadro();
    EXPECT_EQ(estado_modelos().tipo, EstadoModelos::Tipo::Inactivo);

    // Ten: dark and live; the trimmed key is sent.
    app.asistente.campo_llave.clear();
    escribir(campo, " sk-ant-123 ");
    boton = buscar_texto("Validar y guardar");
    EXPECT_TRUE(color_en(color::TEXTO, boton_de(*boton)));
    clic(boton->centro());
    cuadro();
    EXPECT_TRUE(hay_texto("Validando…") || estado_modelos().tipo != EstadoModelos::Tipo::Cargando);

    ASSERT_TRUE(cuadros_hasta([&] { return hay_texto("Activo · Claude (Anthropic)"); }));
    auto peticiones = falso.peticiones();
    ASSERT_EQ(peticiones.size(), 1u);
    EXPECT_EQ(peticiones[0]["x-api-key"], "sk-ant-123");
    const fs::path ruta = ruta_llave_ia(Proveedor::Claude);
    EXPECT_EQ(prueba::leer(ruta), "sk-ant-123");
    EXPECT_EQ(permisos(ruta), 0600u);
    EXPECT_EQ(app.asistente.llave_ia, "sk-ant-123");
    EXPECT_TRUE(app.consola.modo_ia);
    EXPECT_TRUE(app.asistente.campo_llave.empty());
    cuadro();
    EXPECT_TRUE(hay_texto("Claude Opus 5   claude-opus-5"));
    EXPECT_TRUE(hay_texto(PUNTOS + "-123"));
    EXPECT_EQ(cargar_ajustes().ia.modelo, "claude-opus-5");
    EXPECT_FALSE(hay_conversacion());
}

TEST_F(AjustesAsistente, MientrasValidaTodoEstaQuietoYUnRechazoNoEscribe) {
    std::mutex m;
    std::condition_variable cv;
    bool soltar = false;
    std::atomic<bool> llego = false;
    ProveedorFalso falso([&](const auto&) {
        llego = true;
        std::unique_lock l(m);
        cv.wait(l, [&] { return soltar; });
        return no_autorizado();
    });
    // Lets the held answer go on every way out of the test.
    struct Soltar {
        std::mutex& m;
        std::condition_variable& cv;
        bool& soltar;
        void operator()() {
            {
                std::lock_guard l(m);
                soltar = true;
            }
            cv.notify_all();
        }
        ~Soltar() { (*this)(); }
    } soltar_al_salir{m, cv, soltar};
    prueba::UrlProveedor url_claude(Proveedor::Claude, falso.base());
    cuadro();
    ImVec2 campo = buscar_texto("sk-ant-…")->centro();
    escribir(campo, "sk-ant-mala-1");
    enter(campo);  // Enter that takes the focus away validates like the button
    ASSERT_TRUE(prueba::esperar([&] { return llego.load(); }));
    cuadro();
    EXPECT_TRUE(hay_texto("Validando…"));
    EXPECT_TRUE(hay_texto("Cargando los modelos de su cuenta…"));
    EXPECT_GT(ui->repintados_tras.load(), 0);
    // Typing, the button and the cards do nothing meanwhile.
    escribir(campo, "x");
    EXPECT_EQ(app.asistente.campo_llave, "sk-ant-mala-1");
    clic_en("Validando…");
    clic_en("DeepSeekSólo texto");
    EXPECT_FALSE(app.asistente.proveedor_elegido);
    soltar_al_salir();
    ASSERT_TRUE(cuadros_hasta([&] { return estado_modelos().tipo == EstadoModelos::Tipo::Error; }));
    cuadro();
    auto error = buscar_texto(estado_modelos().texto);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->color, color::ROJO);
    EXPECT_EQ(app.asistente.campo_llave, "sk-ant-mala-1");
    EXPECT_FALSE(fs::exists(ruta_llave_ia(Proveedor::Claude)));
    EXPECT_FALSE(app.asistente.llave_ia);
    EXPECT_EQ(falso.peticiones().size(), 1u);
}

TEST_F(AjustesAsistente, OtroUsaIaKeyYLaListaDeAnthropic) {
    ProveedorFalso falso([](const auto&) { return lista_anthropic(); });
    prueba::UrlProveedor url_claude(Proveedor::Claude, falso.base());
    con_llave(Proveedor::Otro, "sk-ant-otro-1234");
    EXPECT_TRUE(fs::exists(entorno.datos() / "ia.key"));
    cuadro();  // no list yet: it loads by itself
    ASSERT_TRUE(cuadros_hasta([&] { return hay_texto("Claude Opus 5   claude-opus-5"); }));
    EXPECT_EQ(falso.peticiones().at(0)["x-api-key"], "sk-ant-otro-1234");
    {
        std::lock_guard l(app.asistente.modelos_ia->cerrojo);
        EXPECT_TRUE(app.asistente.modelos_ia->listas[0]);
        EXPECT_FALSE(app.asistente.modelos_ia->listas[1]);
    }
    EXPECT_EQ(app.ajustes.ia.proveedor, Proveedor::Otro);
    clic_en("Quitar");
    EXPECT_FALSE(fs::exists(entorno.datos() / "ia.key"));
}

TEST_F(AjustesAsistente, UnaCargaFallidaEsperaAUnaAccion) {
    ProveedorFalso falso([](const auto&) {
        RespuestaFalsa r;
        r.estado = 500;
        return r;
    });
    prueba::UrlProveedor url_claude(Proveedor::Claude, falso.base());
    con_llave(Proveedor::Claude, "sk-ant-prueba-1111");
    cuadro();
    ASSERT_TRUE(cuadros_hasta([&] { return estado_modelos().tipo == EstadoModelos::Tipo::Error; }));
    for (int i = 0; i < 5; ++i) cuadro();
    EXPECT_EQ(estado_modelos().tipo, EstadoModelos::Tipo::Error);
    EXPECT_EQ(falso.peticiones().size(), 1u);
    clic_en("Cambiar");
    EXPECT_TRUE(app.asistente.cambiando_llave);
    cuadro();
    ASSERT_TRUE(falso.esperar(2));
    ASSERT_TRUE(cuadros_hasta([&] { return estado_modelos().tipo == EstadoModelos::Tipo::Error; }));
    // "· Seguir usando la guardada" brings the stored key back.
    cuadro();
    clic_en("· Seguir usando la guardada");
    EXPECT_FALSE(app.asistente.cambiando_llave);
    cuadro();
    EXPECT_TRUE(hay_texto(PUNTOS + "1111"));
    EXPECT_EQ(falso.peticiones().size(), 2u);
}

TEST_F(AjustesAsistente, ElegirDeepSeekSinLlaveNoCambiaLoConfigurado) {
    con_llave(Proveedor::Claude, "sk-ant-prueba-1111");
    lista(Proveedor::Claude, {{"claude-opus-5", "Claude Opus 5"}});
    app.ajustes.ia.modelo = "claude-opus-5";
    cuadro();
    clic_en("DeepSeekSólo texto");
    EXPECT_EQ(app.asistente.proveedor_elegido, Proveedor::DeepSeek);
    EXPECT_EQ(app.ajustes.ia.proveedor, Proveedor::Claude);
    EXPECT_EQ(app.asistente.llave_ia, "sk-ant-prueba-1111");
    cuadro();
    EXPECT_TRUE(check_en_deepseek());
    EXPECT_TRUE(hay_texto("sk-…"));
    EXPECT_TRUE(hay_texto("Activo · Claude (Anthropic)"));
    EXPECT_FALSE(hay_texto("modelos disponibles"));

    // Back to Claude, whose key is stored: it is the configured one again at once.
    clic_en("ClaudeTexto y capturas");
    EXPECT_FALSE(app.asistente.proveedor_elegido);
    cuadro();
    EXPECT_TRUE(hay_texto("1 modelos disponibles en su cuenta."));

    // DeepSeek with a stored key becomes the configured provider on the click.
    ASSERT_TRUE(guardar_llave_ia(Proveedor::DeepSeek, "sk-ds-prueba-2222"));
    lista(Proveedor::DeepSeek, {{"deepseek-chat", "deepseek-chat"}});
    con_conversacion();
    clic_en("DeepSeekSólo texto");
    EXPECT_EQ(app.ajustes.ia.proveedor, Proveedor::DeepSeek);
    EXPECT_EQ(app.asistente.llave_ia, "sk-ds-prueba-2222");
    EXPECT_EQ(app.ajustes.ia.modelo, "deepseek-chat");
    EXPECT_FALSE(hay_conversacion());
}

TEST_F(AjustesAsistente, RecomendadoYElModeloElegidoSeGuarda) {
    con_llave(Proveedor::Claude, "sk-ant-prueba-1111");
    lista(Proveedor::Claude, {{"claude-sonnet-5", "Claude Sonnet 5"}, {"claude-opus-5", "Claude Opus 5"}});
    con_conversacion();
    cuadro();  // the configured model is empty: the default is chosen and stored
    EXPECT_EQ(app.ajustes.ia.modelo, "claude-opus-5");
    EXPECT_EQ(cargar_ajustes().ia.modelo, "claude-opus-5");
    EXPECT_FALSE(hay_conversacion());
    con_conversacion();
    cuadro();
    EXPECT_TRUE(hay_conversacion());  // nothing changed, nothing dropped

    clic_en("Claude Opus 5   claude-opus-5");
    cuadro();
    EXPECT_TRUE(hay_texto("Claude Opus 5  · recomendado"));
    EXPECT_TRUE(hay_texto("Claude Sonnet 5"));
    EXPECT_FALSE(hay_texto("Claude Sonnet 5  · recomendado"));
    clic_en("claude-sonnet-5");
    EXPECT_EQ(app.ajustes.ia.modelo, "claude-sonnet-5");
    EXPECT_EQ(cargar_ajustes().ia.modelo, "claude-sonnet-5");
    EXPECT_FALSE(hay_conversacion());
    cuadro();
    EXPECT_TRUE(hay_texto("Claude Sonnet 5   claude-sonnet-5"));
}

TEST_F(AjustesAsistente, QuitarDejaSinConfigurar) {
    con_llave(Proveedor::Claude, "sk-ant-prueba-1111");
    lista(Proveedor::Claude, {{"claude-opus-5", "Claude Opus 5"}});
    con_conversacion();
    cuadro();
    clic_en("Quitar");
    EXPECT_FALSE(fs::exists(ruta_llave_ia(Proveedor::Claude)));
    EXPECT_FALSE(app.asistente.llave_ia);
    EXPECT_FALSE(app.consola.modo_ia);
    EXPECT_FALSE(hay_conversacion());
    EXPECT_EQ(estado_modelos().tipo, EstadoModelos::Tipo::Inactivo);
    cuadro();
    EXPECT_TRUE(hay_texto("Sin configurar"));
    EXPECT_FALSE(hay_texto("modelos disponibles"));
    EXPECT_TRUE(hay_texto("Validar y guardar"));
}

TEST_F(AjustesAsistente, QuitarUnaLlaveQueNoSePuedeBorrarLoDice) {
    app.ajustes.ia.proveedor = Proveedor::Claude;
    app.asistente.llave_ia = "sk-ant-prueba-1111";
    prueba::escribir(ruta_llave_ia(Proveedor::Claude) / "dentro", "x");
    lista(Proveedor::Claude, {{"claude-opus-5", "Claude Opus 5"}});
    cuadro();
    clic_en("Quitar");
    // What the screen says is gone is gone from memory, and the red line says
    // the file stayed.
    EXPECT_FALSE(app.asistente.llave_ia);
    EXPECT_FALSE(app.consola.modo_ia);
    EXPECT_EQ(estado_modelos().tipo, EstadoModelos::Tipo::Error);
    cuadro();
    auto error = buscar_texto("No se pudo quitar la API key:");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->color, color::ROJO);
}

TEST_F(AjustesAsistente, GuardarSinCarpetaPosibleLoDice) {
    const fs::path archivo = entorno.raiz() / "no-carpeta";
    prueba::escribir(archivo, "x");
    entorno.fijar("XDG_DATA_HOME", archivo.string());
    {
        std::lock_guard l(app.asistente.modelos_ia->cerrojo);
        app.asistente.modelos_ia->validada = std::make_pair(Proveedor::DeepSeek, std::string("sk-ds-prueba-2222"));
        app.asistente.modelos_ia->listas[1] = std::vector<ModeloDisponible>{{"deepseek-chat", "deepseek-chat"}};
        app.asistente.modelos_ia->estado = {EstadoModelos::Tipo::Listo, ""};
    }
    app.asistente.proveedor_elegido = Proveedor::DeepSeek;
    app.asistente.campo_llave = "sk-ds-prueba-2222";
    cuadro();
    cuadro();
    auto error = buscar_texto("No se pudo guardar la API key:");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->color, color::ROJO);
    EXPECT_EQ(app.ajustes.ia.proveedor, Proveedor::Claude);
    EXPECT_FALSE(app.asistente.llave_ia);
    EXPECT_EQ(app.asistente.campo_llave, "sk-ds-prueba-2222");
    std::lock_guard l(app.asistente.modelos_ia->cerrojo);
    EXPECT_FALSE(app.asistente.modelos_ia->validada);
}

TEST_F(AjustesAsistente, EnModoCapturaNadaSeLeeNiSeCarga) {
    entorno.modo_captura(entorno.raiz() / "c.png");
    app.runtime = nullptr;  // a load would need it
    ASSERT_TRUE(guardar_llave_ia(Proveedor::DeepSeek, "sk-ds-prueba-2222"));
    EXPECT_FALSE(fs::exists(ruta_llave_ia(Proveedor::DeepSeek)));
    prueba::escribir(ruta_llave_ia(Proveedor::DeepSeek), "sk-ds-en-disco-3333");
    app.asistente.llave_ia = "sk-ant-demo-0000";
    cuadro();
    EXPECT_TRUE(hay_texto("Claude Opus 5   claude-opus-5"));
    EXPECT_TRUE(hay_texto("3 modelos disponibles en su cuenta."));
    EXPECT_TRUE(hay_texto(PUNTOS + "0000"));
    clic_en("DeepSeekSólo texto");
    EXPECT_EQ(app.asistente.proveedor_elegido, Proveedor::DeepSeek);  // the stored DeepSeek key is not read
    cuadro();
    EXPECT_TRUE(hay_texto("sk-…"));
    EXPECT_FALSE(hay_texto(PUNTOS + "3333"));
    clic_en("ClaudeTexto y capturas");
    cuadro();
    clic_en("Quitar");
    EXPECT_TRUE(fs::exists(ruta_llave_ia(Proveedor::DeepSeek)));
    EXPECT_FALSE(app.asistente.llave_ia);
}

// The colours a screenshot of the settings would show, with the demo key and
// without (the section lies below the fold of the settings body there).
TEST_F(AjustesAsistente, ColoresConYSinLlave) {
    entorno.modo_captura(entorno.raiz() / "c.png");
    app.runtime = nullptr;
    for (bool con : {true, false}) {
        SCOPED_TRACE(con ? "con llave" : "sin llave");
        app.asistente.llave_ia = con ? std::optional<std::string>("sk-ant-demo-0000") : std::nullopt;
        cuadro();
        // The status dot left of the badge's text (and of the logo, with a key).
        auto insignia = buscar_texto(con ? "Activo · Claude (Anthropic)" : "Sin configurar");
        ASSERT_TRUE(insignia);
        ImVec2 punto(insignia->caja.Min.x - 6 - (con ? 20 : 0) - 5, insignia->centro().y);
        ImRect zona_punto(ImVec2(punto.x - 5, punto.y - 5), ImVec2(punto.x + 5, punto.y + 5));
        EXPECT_EQ(color_en(color::VERDE, zona_punto), con);
        EXPECT_EQ(color_en(color::BORDE, zona_punto), !con);
        // The green check square on the Claude card.
        auto check = buscar_texto(utf8(icono::LISTO));
        ASSERT_TRUE(check);
        EXPECT_EQ(check->color, color::BLANCO);
        ImRect cuadrado = check->caja;
        cuadrado.Expand(4);
        EXPECT_TRUE(color_en(color::VERDE, cuadrado));
        EXPECT_FALSE(check_en_deepseek());
        if (con) {
            // The stored key on white.
            auto llave = buscar_texto(PUNTOS + "0000");
            ASSERT_TRUE(llave);
            // Its corners: 14 left of the text, 8 over a 28-high row.
            ImVec2 c = llave->centro();
            ImRect fila(ImVec2(llave->caja.Min.x - 16, c.y - 22), ImVec2(llave->caja.Max.x, c.y + 22));
            EXPECT_TRUE(color_en(color::BLANCO, fila));
            EXPECT_FALSE(color_en(color::PANEL, fila));
        } else {
            // The grey entry field and the disabled button.
            auto pista = buscar_texto("sk-ant-…");
            ASSERT_TRUE(pista);
            // Its corners: 12 left of the hint, 38 high.
            ImVec2 c = pista->centro();
            ImRect campo(ImVec2(pista->caja.Min.x - 16, c.y - 21), ImVec2(pista->caja.Max.x, c.y + 21));
            EXPECT_TRUE(color_en(color::PANEL, campo));
            auto boton = buscar_texto("Validar y guardar");
            ASSERT_TRUE(boton);
            EXPECT_TRUE(color_en(color::GRIS, boton_de(*boton)));
        }
    }
}

// The settings window frames the section between the remembered technicians
// and the closing note (a tall window shows the whole body unscrolled).
TEST_F(AjustesAsistente, LaVentanaDeAjustesLaEnmarca) {
    app.ventanas.ajustes = true;
    ventana.reportado.tamano_interior = ImVec2(880, 1400);
    for (int i = 0; i < 3; ++i) {  // the body takes its height from the frame before
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ventana.reportado.tamano_interior;
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = LEJOS;
        ImGui::NewFrame();
        app.update();
        ImGui::Render();
    }
    auto accesos = buscar_texto("Ningún técnico tiene acceso recordado a este equipo.");
    auto titulo = buscar_texto("Asistente de IA");
    auto cierre = buscar_texto("DALVARO no las recibe.");
    auto nota = buscar_texto("La conexión entre equipos es directa (P2P)");
    ASSERT_TRUE(accesos && titulo && cierre && nota);
    EXPECT_LT(accesos->caja.Max.y, titulo->caja.Min.y);
    EXPECT_LT(titulo->caja.Max.y, cierre->caja.Min.y);
    EXPECT_LT(cierre->caja.Max.y, nota->caja.Min.y);
    // The frame's #fafbfa fill lies between them.
    EXPECT_TRUE(color_en(color::FONDO_TENUE, ImRect(ImVec2(0, accesos->caja.Max.y), ImVec2(880, nota->caja.Min.y))));
}

}  // namespace
}  // namespace brinvel

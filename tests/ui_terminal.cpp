// The terminal-and-assistant panel as the application hands it over: after a
// switch of provider in the settings, and drawn by whole frames (which
// computer, which shell, the sample scene, the Enter that sends).

#include "apoyo/terminal_test.hpp"
#include "consola/modelos_ia.hpp"
#include "ui/app.hpp"

#include <algorithm>

namespace brinvel {
namespace {

TEST_F(TerminalTest, ConversacionSeCreaSeReusaYSeRehaceAlCambiarDeProveedor) {
    con_llave();
    mesa->ajustes.ia.modelo = "claude-prueba";
    guion->agregar(dice("Hola."));
    guion->agregar(dice("Sigo."));
    guion->agregar(dice("Soy otro."));
    enviar("hola");
    ASSERT_TRUE(fin_de_corrida());
    auto primera = con_estado(mesa->compartido, [](Estado& e) { return e.asistente.conversacion; });
    ASSERT_TRUE(primera);
    EXPECT_EQ(primera->equipo, "EQUIPO-AYUDADO");
    EXPECT_EQ(primera->modelo, "claude-prueba");
    EXPECT_EQ(primera->llave, "sk-ant-prueba-123456");
    EXPECT_TRUE(primera->unix);

    cuadros(2);  // the send button is enabled again
    enviar("¿y luego?");
    ASSERT_TRUE(cuando([](Estado& e) { return e.asistente.consola.size() >= 4; }));
    ASSERT_TRUE(fin_de_corrida());
    EXPECT_EQ(con_estado(mesa->compartido, [](Estado& e) { return e.asistente.conversacion; }), primera);
    EXPECT_EQ(primera->mensajes.size(), 4u);

    cambiar_proveedor(entorno_ui(), mesa->asistente, mesa->consola, Proveedor::DeepSeek,
                      std::string("sk-deepseek-prueba"));
    mesa->consola.modo_ia = true;
    cuadros(2);
    enviar("¿quién eres?");
    ASSERT_TRUE(fin_de_corrida());
    auto otra = con_estado(mesa->compartido, [](Estado& e) { return e.asistente.conversacion; });
    ASSERT_TRUE(otra);
    EXPECT_NE(otra, primera);
    EXPECT_EQ(otra->proveedor, Proveedor::DeepSeek);
    EXPECT_EQ(otra->llave, "sk-deepseek-prueba");
}

// ---- Whole frames: what the frame driver hands the panel ----

class TerminalEnCuadro : public TerminalTest {
protected:
    void SetUp() override {
        TerminalTest::SetUp();
        ventana.reportado.tamano_interior = ImVec2(1280, 800);
        // The application drawn whole, over the fixture's shared state; the
        // helpers then reach its records.
        programa = std::make_unique<App>(&rt, mesa->compartido, &ventana);
        programa->texturas = &cargador;
        programa->fuentes = std::move(fuentes);
        programa->servicios_ia = servicios;
        mesa = std::make_unique<MesaPanel>(MesaPanel{programa->compartido, programa->ajustes, programa->consola,
                                                     programa->asistente, programa->ventanas.terminal});
        ui->compartido = &mesa->compartido;
    }
    void soltar() override { programa.reset(); }
    void cuadro_entero() {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ventana.reportado.tamano_interior;
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        programa->update();
        ImGui::Render();
    }
    // The thumbnails the capture attachment has loaded.
    size_t adjuntados() const { return std::ranges::count(cargador.nombres, std::string(NOMBRE_MINIATURA)); }

    std::unique_ptr<App> programa;
};

TEST_F(TerminalEnCuadro, ElSistemaDelEquipoEligeElShell) {
    struct Caso {
        const char* sistema;
        bool control;
        const char* shell;
    };
    programa->ventanas.terminal = true;
    for (Caso k : {Caso{"windows", true, "PowerShell (Windows)"}, Caso{"Windows", false, "sh (Linux/macOS)"},
                   Caso{"linux", true, "sh (Linux/macOS)"}, Caso{"", true, "sh (Linux/macOS)"}}) {
        modificar(mesa->compartido, [&](Estado& e) {
            Sesion s;
            s.nombre = "CAJA-01";
            s.sistema = k.sistema;
            s.permisos.control = k.control;
            e.sesiones.sesion_saliente = std::move(s);
            e.sesiones.fase = FaseConexion::Conectada{};
        });
        cuadro_entero();
        cuadro_entero();
        auto t = pantalla();
        ASSERT_TRUE(t.hay("Terminal · CAJA-01")) << k.sistema;
        EXPECT_TRUE(t.hay(std::string(k.shell) + " · las consultas")) << k.sistema;
        EXPECT_EQ(t.hay("La persona no autorizó el control"), !k.control);
    }
    // Closed from its own button: no more panel.
    programa->ventanas.terminal = false;
    cuadro_entero();
    EXPECT_FALSE(pantalla().hay("Terminal · CAJA-01"));
}

// The Enter that sends from the panel's field belongs to the field: it
// reaches the helped computer neither as a key press nor as a release, in
// either mode, while keys typed over the view with no field focused still go.
TEST_F(TerminalEnCuadro, ElEnterDelCampoNoLlegaAlEquipo) {
    auto [emisor, receptor] = cola<Mensaje>();
    modificar(mesa->compartido, [&, em = std::move(emisor)](Estado& e) mutable {
        Sesion s;
        s.nombre = "CAJA-01";
        s.sistema = "linux";
        s.salida = std::move(em);
        s.permisos = Permisos{true, true, true};
        e.sesiones.sesion_saliente = std::move(s);
        e.sesiones.fase = FaseConexion::Conectada{};
        e.vista.textura_remota =
            std::make_shared<prueba::TexturaFalsa>("pantalla-remota", 1280, 720, std::make_shared<std::atomic<int>>(0));
        e.vista.ancho_remoto = 1280;
        e.vista.alto_remoto = 720;
    });
    programa->ventanas.terminal = true;
    auto tecla = [](int accion) {
        EventoEntrada e;
        e.tipo = EventoEntrada::Tipo::Tecla;
        e.tecla = GLFW_KEY_ENTER;
        e.accion = accion;
        return e;
    };
    auto teclas_enviadas = [&] {
        int n = 0;
        while (auto m = receptor.intentar_recibir()) n += std::holds_alternative<Tecla>(*m);
        return n;
    };
    for (bool ia : {false, true}) {
        if (ia) {
            con_llave();
            guion->agregar(dice("Listo."));
        }
        cuadro_entero();
        mesa->consola.enfocar_terminal = true;
        cuadro_entero();
        cuadro_entero();
        ImGui::GetIO().AddInputCharactersUTF8("ls");
        cuadro_entero();
        ASSERT_EQ(mesa->consola.texto_terminal, "ls") << ia;
        // The press and its release arrive in one frame, as a quick tap does.
        ventana.entradas = {tecla(GLFW_PRESS), tecla(GLFW_RELEASE)};
        ImGui::GetIO().KeysDown[TECLA_ENTER] = true;
        cuadro_entero();
        ventana.entradas.clear();
        ImGui::GetIO().KeysDown[TECLA_ENTER] = false;
        cuadro_entero();
        cuadro_entero();
        EXPECT_EQ(mesa->consola.texto_terminal, "") << ia;  // it was sent
        EXPECT_EQ(teclas_enviadas(), 0) << ia;
        ASSERT_TRUE(fin_de_corrida());
    }
    // With no field holding the keyboard, Enter goes to the helped computer.
    ImGui::ClearActiveID();
    cuadro_entero();
    ventana.entradas = {tecla(GLFW_PRESS), tecla(GLFW_RELEASE)};
    cuadro_entero();
    ventana.entradas.clear();
    EXPECT_EQ(teclas_enviadas(), 2);
}

TEST_F(TerminalEnCuadro, EscenaDeMuestraSinSesion) {
    programa->ventanas.terminal_demo = true;
    poner_imagen(1280, 720);
    cuadro_entero();
    ASSERT_TRUE(pantalla().hay("Terminal · CAJA-01"));
    EXPECT_FALSE(pantalla().hay("La persona no autorizó el control"));
    EXPECT_EQ(adjuntados(), 0u);  // no key: nothing attached
    EXPECT_TRUE(pantalla().hay("PowerShell (Windows) · las consultas"));
    con_llave();
    cuadro_entero();
    cuadro_entero();
    EXPECT_EQ(adjuntados(), 1u);  // once attached, never again
    ASSERT_TRUE(mesa->consola.captura_adjunta);
    EXPECT_TRUE(pantalla().hay("Captura adjunta"));
}

}  // namespace
}  // namespace brinvel

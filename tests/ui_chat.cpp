// The chat list drawn headless through real frames: a peer's flood of long
// lines keeps each frame cheap and the newest line in view, the unread count
// stays at zero while the list is shown, and rows skipped out of view take
// the room they would take drawn. Also the list's copy of Estado.mensajes.chat.
#include "piezas/tema.hpp"
#include "ui/app.hpp"
#include "ui/chat.hpp"
#include "ui/chat_filas.hpp"

#include "apoyo/chat_sin_ventana.hpp"
#include "apoyo/textos_dibujados.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brinvel {
namespace {

using namespace std::chrono_literals;

using prueba::linea_larga;
using Lugar = prueba::LugarChat;

class ChatTest : public ::testing::TestWithParam<Lugar> {
protected:
    void SetUp() override {
        chat.emplace(GetParam());
        app = chat->app.get();
    }
    void TearDown() override {
        app = nullptr;
        chat.reset();
    }
    void cuadro() { chat->cuadro(); }
    uint32_t no_leidos() {
        return con_estado(app->compartido, [](Estado& e) { return e.mensajes.no_leidos; });
    }
    // One frame with the wheel turned over the list.
    void rueda(float vueltas) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = GetParam() == Lugar::PanelTecnico ? ImVec2(1100, 300) : ImVec2(150, 200);
        io.MouseWheel = vueltas;
        chat->AppSinVentana::cuadro();
        io.MouseWheel = 0;
    }
    static ImGuiWindow* ventana_lista() {
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::strstr(w->Name, "##lista-chat")) return w;
        ADD_FAILURE() << "no hay lista";
        return nullptr;
    }
    // How far the list is scrolled.
    static float desplazamiento() {
        ImGuiWindow* w = ventana_lista();
        return w ? w->Scroll.y : 0.0f;
    }
    // Whether `texto` was drawn inside the list's visible area (wrapped text
    // is drawn whole, the clipping leaves the rest out).
    static bool se_ve(const std::string& texto) {
        ImGuiWindow* w = ventana_lista();
        if (!w) return false;
        for (const auto& t : prueba::buscar_textos(texto))
            if (w->InnerRect.Contains(t.caja)) return true;
        return false;
    }

    std::optional<prueba::ChatSinVentana> chat;
    App* app = nullptr;
};

// A full chat of long lines, then more of them between the frames, as a
// flooding peer sends them: each frame stays cheap, the list keeps nothing
// unread, and the newest line ends in view.
TEST_P(ChatTest, UnaInundacionNoDetieneLosCuadros) {
    constexpr size_t POR_CUADRO = 50, CUADROS = 40;
    // A frame lays out the rows in view and the last one, and measures only
    // the lines new to it: measuring or laying out the whole chat each frame
    // is what makes a flood stall the window.
    constexpr size_t MAXIMO_DIBUJADAS = 10;
    size_t enviadas = 0;
    for (; enviadas < MAXIMO_LINEAS_CHAT; ++enviadas) agregar_mensaje_chat(app->compartido, linea_larga(enviadas));
    // The first frames measure the whole chat: it is new, then the list's
    // scroll bar takes its width.
    cuadro();
    cuadro();
    const VistaChat& vista = app->chat.vista_chat;
    ASSERT_EQ(vista.filas.size(), MAXIMO_LINEAS_CHAT);
    size_t peor_medidas = 0, peor_dibujadas = 0;
    for (size_t c = 0; c < CUADROS; ++c) {
        for (size_t k = 0; k < POR_CUADRO; ++k, ++enviadas)
            agregar_mensaje_chat(app->compartido, linea_larga(enviadas));
        cuadro();
        ASSERT_EQ(no_leidos(), 0u) << "cuadro " << c;
        peor_medidas = std::max(peor_medidas, vista.medidas_en_cuadro);
        peor_dibujadas = std::max(peor_dibujadas, vista.dibujadas_en_cuadro);
        EXPECT_LE(vista.medidas_en_cuadro, POR_CUADRO) << "cuadro " << c;
        EXPECT_GE(vista.dibujadas_en_cuadro, 1u) << "cuadro " << c;
        EXPECT_LE(vista.dibujadas_en_cuadro, MAXIMO_DIBUJADAS) << "cuadro " << c;
    }
    std::printf("chat: %zu cuadros de %zu líneas; a lo más %zu filas medidas y %zu dibujadas por cuadro\n", CUADROS,
                vista.filas.size(), peor_medidas, peor_dibujadas);
    // The newest line in view once the list has scrolled to it.
    cuadro();
    cuadro();
    EXPECT_TRUE(se_ve("fin" + std::to_string(enviadas - 1)));
}

// The chat is full: a long line that takes a short one's place still
// scrolls the list to its end.
TEST_P(ChatTest, UnaLineaLargaEnElChatLlenoSeVeHastaSuFin) {
    for (size_t i = 0; i < MAXIMO_LINEAS_CHAT; ++i) agregar_mensaje_chat(app->compartido, "hola " + std::to_string(i));
    cuadro();
    cuadro();
    EXPECT_TRUE(se_ve("hola " + std::to_string(MAXIMO_LINEAS_CHAT - 1)));
    agregar_mensaje_chat(app->compartido, linea_larga(7));
    cuadro();
    cuadro();
    EXPECT_TRUE(se_ve("fin7"));
}

// Turned by the wheel from the end to the start and back, every row moves by
// exactly as much as the list scrolled: rows skipped out of view take the room
// they take drawn, own and received, short and wrapped.
TEST_P(ChatTest, LasFilasSiguenAlDesplazamiento) {
    constexpr size_t LINEAS = 60;
    for (size_t i = 0; i < LINEAS; ++i) {
        std::string t = "[" + std::to_string(i) + "]";
        for (size_t k = 0; k < (i * 37) % 41; ++k) t += " palabra";
        if (i % 3 == 0) {
            app->chat.texto_chat = t;
            enviar_chat(app->chat, app->compartido);
        } else {
            agregar_mensaje_chat(app->compartido, t);
        }
    }
    // Where each row's mark is drawn, from one reading of the frame's glyphs.
    auto filas = [] {
        std::u32string dibujado;
        std::vector<float> arriba;
        for (const auto& g : prueba::glifos_dibujados()) {
            dibujado.push_back(g.c);
            arriba.push_back(g.caja.Min.y);
        }
        std::map<size_t, float> y;
        for (size_t i = 0; i < LINEAS; ++i) {
            size_t p = dibujado.find(prueba::sin_blancos("[" + std::to_string(i) + "]"));
            if (p != std::u32string::npos) y[i] = arriba[p];
        }
        return y;
    };
    cuadro();
    cuadro();
    ASSERT_TRUE(filas().count(LINEAS - 1)) << "la lista empieza en su fin";
    float antes = desplazamiento();
    auto vistas = filas();
    size_t comparadas = 0;
    bool arriba = false, abajo = false;
    for (int paso = 0; paso < 400 && !(arriba && abajo); ++paso) {
        rueda(arriba ? -1.0f : 1.0f);
        float ahora = desplazamiento();
        auto y = filas();
        for (auto [i, yi] : y) {
            auto v = vistas.find(i);
            if (v == vistas.end()) continue;
            ASSERT_EQ(yi - v->second, antes - ahora) << "fila " << i << " paso " << paso;
            ++comparadas;
        }
        if (ahora == antes && paso > 0) {
            if (!arriba) {
                EXPECT_EQ(ahora, 0.0f);
                EXPECT_TRUE(y.count(0));
                arriba = true;
            } else {
                EXPECT_TRUE(y.count(LINEAS - 1));
                abajo = true;
            }
        }
        antes = ahora;
        vistas = std::move(y);
    }
    EXPECT_TRUE(arriba && abajo);
    EXPECT_GT(comparadas, LINEAS);
}

INSTANTIATE_TEST_SUITE_P(Lugares, ChatTest, ::testing::Values(Lugar::BarraEquipo, Lugar::PanelTecnico));

std::vector<MensajeChat> copia(const VistaChat& v) {
    std::vector<MensajeChat> r;
    for (const FilaChat& f : v.filas) r.push_back(f.mensaje);
    return r;
}

// The list's copy follows the chat through what happens to it, step by step,
// and says when a line came or went.
TEST(VistaChat, SigueAlChat) {
    Compartido c(estado_inicial(std::chrono::steady_clock::now()), nullptr);
    VistaChat v;
    auto recibir = [&](size_t n, const std::string& prefijo) {
        for (size_t i = 0; i < n; ++i) agregar_mensaje_chat(c, prefijo + std::to_string(i));
    };
    struct Paso {
        const char* nombre;
        std::function<void()> cambio;
        bool cambia;
    };
    const Paso pasos[] = {
        {"escenas de muestra, sin contar",
         [&] { modificar(c, [](Estado& e) {
                   e.mensajes.chat = {{"a", "10:42", false}, {"b", "10:42", true}};
               }); },
         true},
        {"nada nuevo", [] {}, false},
        {"dos recibidas", [&] { recibir(2, "r"); }, true},
        {"una propia y una recibida",
         [&] {
             v.propias += 1;
             modificar(c, [](Estado& e) { e.mensajes.chat.push_back({"mía", "10:43", true}); });
             recibir(1, "s");
         },
         true},
        {"el chat lleno suelta las viejas", [&] { recibir(MAXIMO_LINEAS_CHAT + 5, "t"); }, true},
        {"unas más con el chat lleno", [&] { recibir(3, "u"); }, true},
        {"una sesión nueva con una línea",
         [&] {
             modificar(c, [](Estado& e) {
                 e.mensajes.chat.clear();
                 e.mensajes.no_leidos = 0;
             });
             recibir(1, "v");
         },
         true},
        {"una cuenta que no cuadra", [&] { modificar(c, [](Estado& e) { e.mensajes.no_leidos = 9; }); }, true},
        {"una línea cambiada sin contar", [&] { modificar(c, [](Estado& e) { e.mensajes.chat[0].texto = "otra"; }); },
         true},
        {"una sesión nueva vacía",
         [&] {
             modificar(c, [](Estado& e) {
                 e.mensajes.chat.clear();
                 e.mensajes.no_leidos = 0;
             });
         },
         true},
    };
    for (const Paso& p : pasos) {
        p.cambio();
        bool cambio = con_estado(c, [&](Estado& e) { return poner_al_dia(v, e); });
        EXPECT_EQ(cambio, p.cambia) << p.nombre;
        auto chat = con_estado(c, [](Estado& e) { return e.mensajes.chat; });
        EXPECT_EQ(copia(v), chat) << p.nombre;
        EXPECT_EQ(con_estado(c, [](Estado& e) { return e.mensajes.no_leidos; }), 0u) << p.nombre;
        EXPECT_LE(v.medidas, v.filas.size()) << p.nombre;
    }
}

}  // namespace
}  // namespace brinvel

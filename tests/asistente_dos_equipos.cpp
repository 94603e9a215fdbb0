// The assistant between two real programs: the technician asks in the
// terminal panel, a fake provider on loopback scripts the model, and the
// commands run in the helped computer's real shell.
#include "apoyo/sesion_abierta.hpp"
#include "dobles/proveedor_falso.hpp"

#include <nlohmann/json.hpp>

#include <atomic>

using namespace prueba;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

constexpr int ANCHO_PANEL = 420;
constexpr uint32_t BLANCO = 0xffffffu, VERDE = 0x16a34au, PANEL = 0xf2f3f2u, CAJA_COMANDO = 0x030604u,
                   HECHO = 0x0b5d29u, AMBAR = 0xa16207u, OSCURO = 0x0a0d0bu;

// Runs of pixels that are not white in row y, columns [xa, xb): {first, last}.
std::vector<std::pair<int, int>> trazos(const ImagenX& i, int y, int xa, int xb) {
    std::vector<std::pair<int, int>> r;
    for (int x = std::max(xa, 0); x < std::min(xb, i.ancho); ++x) {
        if (parecido(i.en(x, y), BLANCO, 20)) continue;
        if (!r.empty() && r.back().second == x - 1)
            r.back().second = x;
        else
            r.emplace_back(x, x);
    }
    return r;
}

// How many pixels of `color` lie in the rectangle.
int cuantos(const ImagenX& i, uint32_t color, int tolerancia, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, i.alto); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, i.ancho); ++x) n += parecido(i.en(x, y), color, tolerancia);
    return n;
}

// "Terminal · IA" on the technician's bar. From "Desconectar" leftwards come
// "+", the scale, "−", the tools menu and then the toggle, each a white
// button with a one-pixel border; a row above their labels crosses only the
// borders, two per button.
std::optional<std::pair<int, int>> boton_terminal(const ImagenX& i) {
    constexpr int BOTONES_ANTES = 4, SOBRE_TEXTO = 7, ANCHO_MINIMO = 16, ENTRE_MAXIMO = 14;
    const auto rojo = boton_desconectar(i);
    if (!rojo) return std::nullopt;
    const int fila = rojo->centro().second, y = fila - SOBRE_TEXTO;
    int hasta = rojo->x0;
    while (hasta > 0 && !parecido(i.en(hasta - 1, y), BLANCO, 20)) --hasta;  // the red button's soft edge
    const auto t = trazos(i, y, 0, hasta);
    const size_t n = 2 * (BOTONES_ANTES + 1);
    if (t.size() < n) return std::nullopt;
    // Each pair of borders holds a button; pairs sit close to each other.
    for (size_t k = t.size() - n; k < t.size(); k += 2) {
        if (t[k + 1].first - t[k].second < ANCHO_MINIMO) return std::nullopt;
        if (k + 2 < t.size() && t[k + 2].first - t[k + 1].second > ENTRE_MAXIMO) return std::nullopt;
    }
    const auto izquierda = t[t.size() - n], derecha = t[t.size() - n + 1];
    return std::make_pair((izquierda.second + derecha.first) / 2, fila);
}

// The send row at the panel's bottom, found from its green send button at
// the row's right end: the field's centre, top row and left column.
struct FilaEnvio {
    std::pair<int, int> campo;
    int arriba = 0;  // the field's top row
    int izquierda = 0;
};

std::optional<FilaEnvio> fila_envio(const ImagenX& i) {
    const int xa = i.ancho - ANCHO_PANEL;
    for (int y = i.alto - 1; y > i.alto - 120 && y > 0; --y) {
        int x = i.ancho - 1;
        while (x > xa && i.en(x, y) != VERDE) --x;
        if (x == xa) continue;
        // The button's row centre: the field runs along it, left of the button.
        int y0 = y;
        while (y0 > 0 && i.en(x, y0 - 1) == VERDE) --y0;
        const int cy = (y0 + y) / 2;
        int xb = x;
        while (xb > xa && i.en(xb, cy) != PANEL) --xb;
        if (xb == xa) return std::nullopt;
        // The text runs along the centre; a row just inside the top is clear.
        int arriba = cy;
        while (arriba > 0 && i.en(xb, arriba - 1) == PANEL) --arriba;
        const int y_limpia = arriba + 3;
        int izquierda = xb;
        while (izquierda > xa && i.en(izquierda - 1, y_limpia) == PANEL) --izquierda;
        return FilaEnvio{{(izquierda + xb) / 2, cy}, arriba, izquierda};
    }
    return std::nullopt;
}

// The send field holds the keyboard focus: its green outline is drawn.
bool campo_enfocado(const ImagenX& i) {
    const auto f = fila_envio(i);
    if (!f) return false;
    for (int x = f->izquierda - 3; x < f->izquierda + 3; ++x)
        if (x >= 0 && i.en(x, f->arriba + 3) == VERDE) return true;
    return false;
}

// Gives each character a key of its own on the display. Otherwise xdotool
// types it by binding a spare key for the moment and unbinding it at once,
// and a program that reads the key map after that sees no character at all.
bool dar_teclas(Display* d, const std::u32string& caracteres) {
    int menor = 0, mayor = 0, por_tecla = 0;
    XDisplayKeycodes(d, &menor, &mayor);
    KeySym* mapa = XGetKeyboardMapping(d, static_cast<KeyCode>(menor), mayor - menor + 1, &por_tecla);
    if (!mapa) return false;
    std::vector<int> libres;
    for (int k = menor; k <= mayor; ++k) {
        bool libre = true;
        for (int j = 0; j < por_tecla; ++j) libre = libre && mapa[(k - menor) * por_tecla + j] == NoSymbol;
        if (libre) libres.push_back(k);
    }
    XFree(mapa);
    if (libres.size() < caracteres.size()) return false;
    for (size_t i = 0; i < caracteres.size(); ++i) {
        KeySym s = caracteres[i] < 0x100 ? caracteres[i] : 0x1000000 | caracteres[i];
        XChangeKeyboardMapping(d, libres[i], 1, &s, 1);
    }
    XSync(d, False);
    return true;
}

// "Rechazar" of the waiting card: the dark "Ejecutar" first, then "Editar"
// and "Rechazar", white with one-pixel borders, on the same row.
std::optional<std::pair<int, int>> boton_rechazar(const ImagenX& i, int hasta) {
    constexpr int ANCHO_MINIMO = 40;
    const int xa = i.ancho - ANCHO_PANEL;
    for (int y = 44; y < hasta; ++y)
        for (int x = xa, largo = 0; x < i.ancho; ++x) {
            largo = i.en(x, y) == OSCURO ? largo + 1 : 0;
            if (largo < ANCHO_MINIMO) continue;
            int fin = x;
            while (fin + 1 < i.ancho && !parecido(i.en(fin + 1, y + 2), BLANCO, 20)) ++fin;
            int abajo = y;
            while (abajo + 1 < i.alto && i.en(x, abajo + 1) == OSCURO) ++abajo;
            // Above the labels, a row crosses the borders only.
            const auto t = trazos(i, y + 2, fin + 1, i.ancho);
            if (t.size() < 4) return std::nullopt;
            return std::make_pair((t[2].second + t[3].first) / 2, (y + abajo) / 2);
        }
    return std::nullopt;
}

// Polls `cond` until `fin`.
bool esperar_hasta(std::chrono::steady_clock::time_point fin, const std::function<bool()>& cond) {
    while (std::chrono::steady_clock::now() < fin) {
        if (cond()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return cond();
}

std::string al_azar(size_t bytes) {
    std::vector<uint8_t> b(bytes);
    randombytes_buf(b.data(), b.size());
    static const char* HEX = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) s += {HEX[c >> 4], HEX[c & 15]};
    return s;
}

std::string uso_herramienta(const std::string& id, const std::string& comando, const std::string& motivo) {
    json r = {{"id", "msg_" + id},
              {"type", "message"},
              {"role", "assistant"},
              {"content", json::array({{{"type", "tool_use"},
                                        {"id", id},
                                        {"name", "ejecutar_comando"},
                                        {"input", {{"comando", comando}, {"motivo", motivo}}}}})},
              {"stop_reason", "tool_use"}};
    return r.dump();
}

std::string texto_ia(const std::string& t) {
    json r = {{"id", "msg_texto"},
              {"type", "message"},
              {"role", "assistant"},
              {"content", json::array({{{"type", "text"}, {"text", t}}})},
              {"stop_reason", "end_turn"}};
    return r.dump();
}

class AsistenteDosEquipos : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto falta = falta_herramienta()) GTEST_SKIP() << "falta " << *falta << " (scripts/preparar.sh lo instala)";
        ASSERT_EQ(rig.arrancar(), "");
        // The technician trusts the rig's CA and the fake provider's.
        const auto cas = rig.carpeta / "cas.pem";
        escribir(cas, leer(rig.ca) + leer(certificados_de_prueba() / "ca.pem"));

        auto ajustes = brinvel::leer_ajustes(rig.tecnico.datos() / "ajustes.json");
        ASSERT_TRUE(ajustes);
        ajustes->ia = {brinvel::Proveedor::Claude, "claude-opus-5"};
        escribir(rig.tecnico.datos() / "ajustes.json", brinvel::texto_ajustes(*ajustes));
        escribir(rig.tecnico.datos() / "ia.key", llave);
        std::filesystem::permissions(rig.tecnico.datos() / "ia.key",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        escribir(rig.ayudado.casa / "marca.txt", marca);

        X11 xt(rig.tecnico.pantalla());
        ASSERT_TRUE(dar_teclas(xt.d(), U"¿é"));
        rig.arrancar_programa(rig.ayudado);
        rig.arrancar_programa(rig.tecnico, {},
                              {{"BRINVEL_ANTHROPIC", falso.base()}, {"BRINVEL_CA_EXTRA", cas.string()}});
        ASSERT_TRUE(rig.esperar_anotado()) << rig.registro(rig.ayudado);
    }

    // The requests to the messages endpoint so far, as JSON.
    std::vector<json> mensajes() {
        std::vector<json> r;
        for (const auto& p : falso.peticiones())
            if (p.method() == boost::beast::http::verb::post && p.target() == "/v1/messages")
                r.push_back(json::parse(p.body(), nullptr, false));
        return r;
    }
    std::string llave_enviada(size_t n) {
        size_t k = 0;
        for (const auto& p : falso.peticiones())
            if (p.target() == "/v1/messages" && k++ == n) return std::string(p["x-api-key"]);
        return {};
    }

    // The model's script, one answer per message request; the model list
    // the program asks for at start names the configured model.
    RespuestaFalsa responder(const ProveedorFalso::Peticion& p) {
        if (p.target().starts_with("/v1/models"))
            return falsa(200, R"({"data":[{"id":"claude-opus-5","display_name":"Claude Opus 5"}],"has_more":false})");
        switch (pedidos_.fetch_add(1)) {
            case 0:
                return falsa(200, uso_herramienta("toolu_marca", "cat " + ruta("marca.txt"), "Leer la marca."));
            case 1:
                return falsa(200, texto_ia("La marca dice " + marca + "."));
            case 2:
                return falsa(200, uso_herramienta("toolu_toque", "touch " + ruta("no.txt"), "Crear un archivo."));
            default:
                return falsa(200, texto_ia("Entendido."));
        }
    }
    std::string ruta(const char* archivo) const { return (rig.ayudado.casa / archivo).string(); }

    const std::string marca = al_azar(12);
    const std::string llave = "sk-ant-prueba-" + al_azar(16);
    std::atomic<int> pedidos_{0};
    ProveedorFalso falso{[this](const ProveedorFalso::Peticion& p) { return responder(p); }};
    DosProgramas rig{DosProgramas::Opciones{.programas = false}};
};

// The last user message's one tool result.
json resultado_herramienta(const json& peticion) {
    const json& m = peticion["messages"].back();
    if (m["role"] != "user" || !m["content"].is_array() || m["content"].size() != 1) return nullptr;
    return m["content"][0];
}

TEST_F(AsistenteDosEquipos, UnaConsultaCorreSolaYUnCambioEsperaYSeRechaza) {
    X11 xa(rig.ayudado.pantalla()), xt(rig.tecnico.pantalla());
    SesionAbierta s;
    ASSERT_EQ(abrir_sesion(rig, xt, xa, s), "");
    const Window wt = s.tecnico;
    const std::string pt = rig.tecnico.pantalla();
    ImagenX it;
    auto con_foto = [&](const std::string& que) {
        const std::string nombre = "brinvel-asistente-" + std::to_string(::getpid()) + ".png";
        return que + "; foto: " + foto(it, nombre.c_str()) + "\ntécnico:\n" + rig.registro(rig.tecnico);
    };

    // Open the panel from the bar, once the session's bar has settled (two
    // pictures alike, window and toggle). The window can still take its
    // session size after that, moving the toggle: a click there meets nothing.
    // So while the panel has not opened, a toggle settled somewhere else a
    // while after the click is clicked again. An open panel turns the toggle
    // green, which the search does not find, so it is never clicked shut.
    std::optional<std::pair<int, int>> alternador, antes, clicado;
    std::pair<int, int> tamano{0, 0}, tamano_antes;
    std::optional<FilaEnvio> fila, fila_antes;
    auto ultimo_clic = std::chrono::steady_clock::now();
    int clics = 0;
    ASSERT_TRUE(esperar(
        [&] {
            it = xt.imagen(wt);
            fila_antes = std::exchange(fila, it.vacia() ? std::nullopt : fila_envio(it));
            if (fila && fila_antes && fila->campo == fila_antes->campo) return true;
            tamano_antes = std::exchange(tamano, std::make_pair(it.ancho, it.alto));
            antes = std::exchange(alternador, it.vacia() ? std::nullopt : boton_terminal(it));
            const bool quieto = alternador && alternador == antes && tamano == tamano_antes;
            const bool a_tiempo = clics == 0 || std::chrono::steady_clock::now() - ultimo_clic > 1s;
            if (quieto && alternador != clicado && a_tiempo && clics < 3) {
                clic_en(pt, wt, *alternador);
                clicado = alternador;
                ultimo_clic = std::chrono::steady_clock::now();
                ++clics;
            }
            return false;
        },
        60s))
        << con_foto(clicado ? "no se abrió el panel tras el clic en " + std::to_string(clicado->first) + ", " +
                                  std::to_string(clicado->second)
                            : std::string("no se ve «Terminal · IA»"));

    // The helped person's window holds the keyboard there: no typing meant
    // for the panel may reach it.
    Cuadrantes cuadrantes(xa.d());
    cuadrantes.enfocar();

    // A click on the send field, the text once its outline shows the focus, Enter.
    auto escribir_y_enviar = [&](const std::string& texto) -> std::string {
        clic_en(pt, wt, fila->campo);
        if (!esperar(
                [&] {
                    it = xt.imagen(wt);
                    return !it.vacia() && campo_enfocado(it);
                },
                30s))
            return con_foto("el campo no tomó el foco");
        if (ejecutar_en(pt, {"xdotool", "type", "--delay", "20", texto}) != 0 ||
            ejecutar_en(pt, {"xdotool", "key", "Return"}) != 0)
            return "xdotool no tecleó «" + texto + "»";
        return {};
    };
    ASSERT_EQ(escribir_y_enviar("¿Qué dice la marca?"), "");
    const auto fin = std::chrono::steady_clock::now() + 10s;

    // A read-only command runs at once; its output goes back to the model.
    ASSERT_TRUE(esperar_hasta(fin, [&] { return mensajes().size() >= 2; })) << "pedidos: " << mensajes().size() << "\n"
                                                                            << con_foto("");
    const int techo_tarjeta = 44, fondo_tarjeta = fila->arriba - 40, xa_panel = it.ancho - ANCHO_PANEL + 2;
    auto tarjeta_hecha = [&] {
        it = xt.imagen(wt);
        if (it.vacia()) return false;
        const auto comando = banda(it, CAJA_COMANDO, 100, techo_tarjeta, xa_panel, it.ancho);
        if (!comando || comando->second > fondo_tarjeta) return false;
        const auto salida = banda(it, PANEL, 100, comando->second, xa_panel, it.ancho);
        return salida && salida->second < fondo_tarjeta &&
               cuantos(it, HECHO, 24, xa_panel, techo_tarjeta, it.ancho, fondo_tarjeta) > 0 &&
               cuantos(it, AMBAR, 24, xa_panel, techo_tarjeta, it.ancho, fondo_tarjeta) == 0;
    };
    EXPECT_TRUE(esperar_hasta(fin, tarjeta_hecha)) << con_foto("la tarjeta no quedó «Hecho»");
    const auto pedidos = mensajes();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(llave_enviada(0), llave);
    EXPECT_EQ(pedidos[0]["messages"].back()["content"].back()["text"], "¿Qué dice la marca?");
    const std::string sistema = pedidos[0]["system"].dump();
    EXPECT_NE(sistema.find("EQUIPO-AYUDADO"), std::string::npos) << sistema;
    EXPECT_NE(sistema.find("sh (Linux/macOS)"), std::string::npos) << sistema;
    const json r1 = resultado_herramienta(pedidos[1]);
    ASSERT_TRUE(r1.is_object()) << pedidos[1]["messages"].dump();
    EXPECT_EQ(r1["type"], "tool_result");
    EXPECT_EQ(r1["tool_use_id"], "toolu_marca");
    EXPECT_EQ(r1["content"], "[código de salida 0]\n" + marca);
    EXPECT_EQ(r1["is_error"], false);
    EXPECT_EQ(cuadrantes.tecleado(), "");

    // A command that changes something waits for the technician.
    ASSERT_EQ(escribir_y_enviar("Cree un archivo."), "");
    // The card waits, drawn where it stays (two pictures alike).
    std::optional<std::pair<int, int>> rechazar, rechazar_antes;
    ASSERT_TRUE(esperar(
        [&] {
            it = xt.imagen(wt);
            if (it.vacia() || cuantos(it, AMBAR, 24, xa_panel, techo_tarjeta, it.ancho, fondo_tarjeta) == 0)
                return false;
            rechazar_antes = std::exchange(rechazar, boton_rechazar(it, fondo_tarjeta));
            return rechazar && rechazar == rechazar_antes;
        },
        30s))
        << con_foto("no apareció la tarjeta en espera");
    // What is observed here is that nothing runs while the card waits.
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(std::filesystem::exists(ruta("no.txt")));
    EXPECT_EQ(mensajes().size(), 3u);

    clic_en(pt, wt, *rechazar);
    ASSERT_TRUE(esperar([&] { return mensajes().size() >= 4; }, 30s)) << con_foto("no llegó el rechazo");
    const json r2 = resultado_herramienta(mensajes()[3]);
    ASSERT_TRUE(r2.is_object()) << mensajes()[3]["messages"].dump();
    EXPECT_EQ(r2["tool_use_id"], "toolu_toque");
    EXPECT_EQ(r2["content"], "El técnico rechazó el comando; no se ejecutó.");
    EXPECT_EQ(r2["is_error"], true);
    EXPECT_FALSE(std::filesystem::exists(ruta("no.txt")));
    EXPECT_EQ(cuadrantes.tecleado(), "");
}

}  // namespace

// After a session between two real programs, the technician names the
// connection in the window that follows it, clicking "Guardar" as a person
// does: the button stays down 120 ms.
#include "apoyo/prueba_dos_programas.hpp"
#include "apoyo/sesion_abierta.hpp"

#include "estado/ajustes.hpp"

using namespace prueba;
using namespace std::chrono_literals;

namespace {

// How long a person's click keeps the button down.
constexpr auto PULSACION = "0.12";
// The dark "Guardar" of the naming window: #0a0d0b, wider than this.
constexpr uint32_t OSCURO = 0x0a0d0bu;
constexpr int ANCHO_GUARDAR = 150;

class NombrarDosEquipos : public PruebaDosProgramas {};

TEST_F(NombrarDosEquipos, GuardarConUnClicDePersonaGuardaElNombre) {
    X11 xa(rig.ayudado.pantalla()), xt(rig.tecnico.pantalla());
    SesionAbierta s;
    ASSERT_EQ(abrir_sesion(rig, xt, xa, s), "");
    const std::string pt = rig.tecnico.pantalla();

    ImagenX it;
    const std::optional<Caja> desconectar = desconectar_asentado(xt, s.tecnico, 30s, it);
    ASSERT_TRUE(desconectar) << "no se ve «Desconectar»; foto: " << foto(it, "brinvel-tecnico.png");
    clic_en(pt, s.tecnico, desconectar->centro());

    // The naming window, its field holding the keyboard.
    std::optional<std::pair<int, int>> guardar;
    ASSERT_TRUE(esperar(
        [&] {
            it = xt.imagen(s.tecnico);
            if (it.vacia() || fila_campo_enfocado(it, 0, it.ancho) < 0) return false;
            guardar = banda(it, OSCURO, ANCHO_GUARDAR, 0, 0, it.ancho);
            return guardar.has_value();
        },
        30s))
        << "no se ve la ventana para nombrar; foto: " << foto(it, "brinvel-tecnico.png");
    ASSERT_EQ(ejecutar_en(pt, {"xdotool", "key", "ctrl+a"}), 0);
    ASSERT_EQ(ejecutar_en(pt, {"xdotool", "type", "--delay", "20", "Caja del fondo"}), 0);

    const std::string id = std::to_string(s.tecnico);
    const std::string x = std::to_string(guardar->first), y = std::to_string(guardar->second);
    ASSERT_EQ(ejecutar_en(pt, {"xdotool", "mousemove", "--window", id, x, y}), 0);
    ASSERT_EQ(ejecutar_en(pt, {"xdotool", "mousemove", "--window", id, x, y, "mousedown", "1", "sleep", PULSACION,
                               "mouseup", "1"}),
              0);

    std::string alias;
    EXPECT_TRUE(esperar(
        [&] {
            auto a = brinvel::leer_ajustes(rig.tecnico.datos() / "ajustes.json");
            alias = a && !a->historial.empty() ? a->historial[0].alias : "";
            return alias == "Caja del fondo";
        },
        15s))
        << "alias: «" << alias << "»; foto: " << foto(xt.imagen(s.tecnico), "brinvel-nombrar.png");
}

}  // namespace

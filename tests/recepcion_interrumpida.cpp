// The helped program killed in the middle of a reception, then started again:
// no truncated file ever carries the name the person would open, and what the
// killed run left is gone after the next start.
#include "apoyo/fuente_xdnd.hpp"
#include "apoyo/prueba_dos_programas.hpp"
#include "apoyo/sesion_abierta.hpp"

#include <signal.h>

using namespace prueba;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class RecepcionInterrumpida : public PruebaDosProgramas {};

std::vector<std::string> nombres(const fs::path& carpeta) {
    std::vector<std::string> v;
    std::error_code e;
    for (const auto& entrada : fs::directory_iterator(carpeta, e)) v.push_back(entrada.path().filename().string());
    return v;
}

TEST_F(RecepcionInterrumpida, MatarAlQueRecibeNoDejaUnArchivoCortadoConSuNombre) {
    X11 xa(rig.ayudado.pantalla()), xt(rig.tecnico.pantalla());
    SesionAbierta s;
    ASSERT_EQ(abrir_sesion(rig, xt, xa, s), "");
    Cuadrantes cuadrantes(xa.d());
    std::array<int, 4> rect{};
    ASSERT_EQ(esperar_cuadrantes(xt, s.tecnico, xa.d(), rect), "");

    // Sparse, and far larger than what the stream's flow limits let through
    // before the kill.
    const fs::path origen = rig.carpeta / "para soltar" / "grande.bin";
    fs::create_directories(origen.parent_path());
    escribir(origen, "");
    fs::resize_file(origen, uint64_t{1} << 30);
    int x = 0, y = 0;
    Window hijo = 0;
    XTranslateCoordinates(xt.d(), s.tecnico, DefaultRootWindow(xt.d()), (rect[0] + rect[2]) / 2,
                          (rect[1] + rect[3]) / 2, &x, &y, &hijo);
    ASSERT_EQ(soltar_archivos(rig.tecnico.pantalla(), s.tecnico, {x, y}, {origen}), "");

    const fs::path recibidos = rig.ayudado.casa / "Downloads" / "Brinvel";
    auto bytes_recibidos = [&] {
        uint64_t n = 0;
        std::error_code e;
        for (const auto& entrada : fs::directory_iterator(recibidos, e)) n += entrada.file_size(e);
        return n;
    };
    // Part of the file is on its way.
    ASSERT_TRUE(esperar([&] { return bytes_recibidos() > 0; }, 60s))
        << "en la carpeta: " << ::testing::PrintToString(nombres(recibidos)) << "\nayudado:\n"
        << rig.registro(rig.ayudado);
    ::kill(rig.ayudado.programa.pid, SIGKILL);
    EXPECT_EQ(esperar_fin(rig.ayudado.programa.pid, 30s), 128);
    rig.ayudado.programa.pid = -1;
    EXPECT_LT(bytes_recibidos(), uint64_t{1} << 30);
    EXPECT_FALSE(fs::exists(recibidos / "grande.bin")) << ::testing::PrintToString(nombres(recibidos));

    // The next start clears what the killed run left.
    rig.arrancar_programa(rig.ayudado);
    EXPECT_TRUE(esperar([&] { return nombres(recibidos).empty(); }, 60s))
        << "en la carpeta: " << ::testing::PrintToString(nombres(recibidos)) << "\nayudado:\n"
        << rig.registro(rig.ayudado);
}

}  // namespace

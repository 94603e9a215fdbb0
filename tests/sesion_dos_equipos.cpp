// Two real programs, a technician and a helped computer, each on its own X
// display with a window manager, over the real directory and relay servers.
#include "apoyo/dos_programas.hpp"

using namespace prueba;
using namespace std::chrono_literals;

namespace {

class SesionDosEquipos : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto falta = falta_herramienta()) GTEST_SKIP() << "falta " << *falta << " (scripts/preparar.sh lo instala)";
        const std::string error = rig.arrancar();
        ASSERT_EQ(error, "") << "\ntécnico:\n" << rig.registro(rig.tecnico) << "\nayudado:\n"
                             << rig.registro(rig.ayudado);
    }

    DosProgramas rig;
};

TEST_F(SesionDosEquipos, AmbasVentanasAparecen) {
    for (auto* lado : {&rig.tecnico, &rig.ayudado}) {
        X11 x(lado->pantalla());
        ASSERT_NE(x.d(), nullptr);
        auto w = x.buscar(TITULO_PROGRAMA, 30s);
        ASSERT_TRUE(w) << lado->nombre << ":\n" << rig.registro(*lado);
        EXPECT_EQ(x.pid_de(*w), lado->programa.pid);
    }
}

}  // namespace

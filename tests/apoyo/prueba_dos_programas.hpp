// A test with the servers and both programs started (tests/apoyo/dos_programas.hpp);
// skipped where the tools it drives are missing.
#pragma once

#include "dos_programas.hpp"

#include <gtest/gtest.h>

namespace prueba {

class PruebaDosProgramas : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto falta = falta_herramienta()) GTEST_SKIP() << "falta " << *falta << " (scripts/preparar.sh lo instala)";
        const std::string error = rig.arrancar();
        ASSERT_EQ(error, "") << "\ntécnico:\n"
                             << rig.registro(rig.tecnico) << "\nayudado:\n"
                             << rig.registro(rig.ayudado);
    }

    DosProgramas rig;
};

}  // namespace prueba

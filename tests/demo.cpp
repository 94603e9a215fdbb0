#include "estado/demo.hpp"

#include "directorio/codigos.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

using namespace brinvel;

TEST(Demo, AccesoConLlaveFijaPorNumero) {
    const uint64_t ahora = 1'700'000'000;
    const Acceso a = acceso_demo(ahora, 7, "Mariana", true, true, true, 40);
    const Acceso b = acceso_demo(ahora, 9, "Jorge", false, true, false, 12);
    EXPECT_EQ(acceso_demo(ahora + 5, 7, "Otra", false, false, false, 1).llave, a.llave);
    EXPECT_NE(a.llave, b.llave);

    // The key is the public key of 32 bytes equal to n, as a full address.
    std::array<uint8_t, 32> semilla, publica;
    std::array<uint8_t, 64> secreta;
    semilla.fill(7);
    ASSERT_EQ(sodium_init() >= 0, true);
    crypto_sign_seed_keypair(publica.data(), secreta.data(), semilla.data());
    EXPECT_EQ(a.llave, direccion_de_llave(publica));
    EXPECT_EQ(a.llave.size(), 52u);

    EXPECT_EQ(a, (Acceso{a.llave, "Mariana", ahora - 40 * 86'400, ahora - 7 * 3'600, {true, true, true}}));
    EXPECT_EQ(b, (Acceso{b.llave, "Jorge", ahora - 12 * 86'400, ahora - 9 * 3'600, {false, true, false}}));
    // A clock too early for the ages gives 0, not a wrapped time.
    const Acceso c = acceso_demo(100, 1, "X", false, false, false, 1);
    EXPECT_EQ(c.desde, 0u);
    EXPECT_EQ(c.ultimo, 0u);
}

TEST(Demo, PasosDeLaTerminal) {
    const auto uno = paso_demo(1, "Get-Service Spooler | Format-List Name,Status,StartType",
                               "Ver si el servicio de impresión está corriendo.", EstadoPaso::Terminado,
                               "Name      : Spooler\nStatus    : Stopped\nStartType : Automatic", true);
    const auto dos = paso_demo(2, "Start-Service Spooler", "Arrancar el servicio de impresión.",
                               EstadoPaso::EsperaAprobacion, "", false);
    EntradaConsola::Paso esperado_uno;
    esperado_uno.id = 1;
    esperado_uno.comando = "Get-Service Spooler | Format-List Name,Status,StartType";
    esperado_uno.motivo = "Ver si el servicio de impresión está corriendo.";
    esperado_uno.salida = "Name      : Spooler\nStatus    : Stopped\nStartType : Automatic";
    esperado_uno.codigo = 0;
    esperado_uno.de_ia = true;
    esperado_uno.estado = EstadoPaso::Terminado;
    EXPECT_EQ(uno, esperado_uno);

    EXPECT_EQ(dos.id, 2u);
    EXPECT_FALSE(dos.codigo.has_value());  // no exit code, not 0
    EXPECT_FALSE(dos.editado.has_value());
    EXPECT_TRUE(dos.de_ia);
    EXPECT_FALSE(dos.es_captura);
    EXPECT_EQ(dos.salida, "");
    EXPECT_EQ(dos.estado, EstadoPaso::EsperaAprobacion);
}

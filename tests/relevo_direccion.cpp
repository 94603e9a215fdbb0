// The relay's address: what is read as one, and where it comes from.

#include "nodo/relevo_cliente.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace brinvel;

TEST(DireccionRelevo, SeLeeSoloUnaDireccionHttps) {
    struct Caso {
        const char* url;
        const char* host;  // nullptr: refused
        const char* puerto;
        const char* ruta;
    };
    const Caso casos[] = {
        {"https://relevo.example:7841", "relevo.example", "7841", "/relevo"},
        {"HTTPS://127.0.0.1", "127.0.0.1", "443", "/relevo"},
        {"https://[::1]:7841/", "::1", "7841", "/relevo"},
        {"https://relevo.example/base/", "relevo.example", "443", "/base/relevo"},
        {"http://relevo.example", nullptr, "", ""},
        {"relevo.example:7841", nullptr, "", ""},
        {"https://", nullptr, "", ""},
        {"https://relevo.example:0", nullptr, "", ""},
        {"https://relevo.example:65536", nullptr, "", ""},
        {"https://relevo.example:12a", nullptr, "", ""},
        {"https://usuario@relevo.example", nullptr, "", ""},
        {"https://[::1", nullptr, "", ""},
        {"https://[no-es-ipv6]:1", nullptr, "", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.url);
        auto u = leer_url_relevo(c.url);
        if (!c.host) {
            EXPECT_FALSE(u);
            continue;
        }
        ASSERT_TRUE(u) << u.error().mostrar();
        EXPECT_EQ(u->host, c.host);
        EXPECT_EQ(u->puerto, c.puerto);
        EXPECT_EQ(u->ruta, c.ruta);
    }
}

TEST(DireccionRelevo, LaVariableDeEntornoManda) {
    unsetenv("BRINVEL_RELEVO");
    EXPECT_EQ(url_relevo_configurada(), BRINVEL_RELEVO_URL);
    setenv("BRINVEL_RELEVO", "", 1);
    EXPECT_EQ(url_relevo_configurada(), BRINVEL_RELEVO_URL);
    setenv("BRINVEL_RELEVO", "https://otro.example:9", 1);
    EXPECT_EQ(url_relevo_configurada(), "https://otro.example:9");
    unsetenv("BRINVEL_RELEVO");

    unsetenv("BRINVEL_CA_EXTRA");
    EXPECT_FALSE(ca_extra_configurada());
    setenv("BRINVEL_CA_EXTRA", "/ruta/ca.pem", 1);
    EXPECT_EQ(ca_extra_configurada(), "/ruta/ca.pem");
    unsetenv("BRINVEL_CA_EXTRA");
}

}  // namespace

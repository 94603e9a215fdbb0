// The relay's address: what is read as one (where it comes from:
// tests/servidores_configurados.cpp).

#include "nodo/relevo_cliente.hpp"

#include <gtest/gtest.h>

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

}  // namespace

#include "estado/inicio_automatico.hpp"

#include "apoyo/entorno.hpp"
#include "plataforma/procesos.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace brinvel;
namespace fs = std::filesystem;

namespace {

fs::path entrada(const prueba::EntornoAislado& e) { return e.raiz() / "config" / "autostart" / ARCHIVO_INICIO; }

bool hay_gio() {
    for (const char* d : {"/usr/bin/gio", "/bin/gio", "/usr/local/bin/gio"})
        if (::access(d, X_OK) == 0) return true;
    return false;
}

}  // namespace

TEST(InicioAutomatico, TextoDeLaEntrada) {
    auto t = texto_entrada_inicio("/opt/brinvel/brinvel");
    ASSERT_TRUE(t);
    EXPECT_EQ(*t,
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Brinvel\n"
              "Exec=\"/opt/brinvel/brinvel\" --al-iniciar\n");
}

// How each character of a path is written in Exec: quoted, the four quoting
// characters escaped, "%" doubled, and the value's own escapes on top.
TEST(InicioAutomatico, CitaDelArgumento) {
    struct Caso {
        const char* ruta;
        const char* exec;  // nullptr: refused
    } casos[] = {
        {"/a b", R"("/a b")"},
        {"/a\"b", R"("/a\\"b")"},
        {"/a$b`c", R"("/a\\$b\\`c")"},
        {"/a\\b", R"("/a\\\\b")"},
        {"/100%/%f", R"("/100%%/%%f")"},
        {"/a\nb\tc\rd", R"("/a\nb\tc\rd")"},
        {"/a'b;c&d|e>f<g~h*i?j#k=l(m)", R"x("/a'b;c&d|e>f<g~h*i?j#k=l(m)")x"},
        {"/año/é", "\"/año/é\""},
        {"/a\x01"
         "b",
         nullptr},
        {"/a\x7f"
         "b",
         nullptr},
        {"/a\xff"
         "b",
         nullptr},
        {"/a\xc0\xaf"
         "b",
         nullptr},  // overlong "/"
        {"/a\xed\xa0\x80"
         "b",
         nullptr},                // a surrogate
        {"/a\xe2\x82", nullptr},  // cut short
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.ruta);
        auto r = citar_argumento_exec(c.ruta);
        ASSERT_EQ(r.has_value(), c.exec != nullptr);
        if (r) {
            EXPECT_EQ(*r, c.exec);
        } else {
            EXPECT_FALSE(r.error().mostrar().empty());
            EXPECT_FALSE(cambiar_inicio_automatico(true, c.ruta));
        }
    }
}

// The launcher of the desktop runs exactly the program at a hostile path with
// exactly "--al-iniciar". Paths with "%" are left out: GLib looks for the
// program before it undoes "%%".
TEST(InicioAutomatico, ElLanzadorRecibeLaRutaIntacta) {
    if (!hay_gio()) GTEST_SKIP() << "gio no está instalado";
    prueba::EntornoAislado entorno;
    const char* nombres[] = {
        "con espacio", "comilla\"doble", "comilla'simple", "dolar$HOME", "tilde`id`", "barra\\invertida",
        "a;b&c|d>e<f", "línea\nnueva",   "tab\tulador",    "--opcion",   "ñandú é",   "x#y=z[w]",
    };
    for (const char* nombre : nombres) {
        SCOPED_TRACE(nombre);
        const fs::path carpeta = entorno.raiz() / "programas" / nombre;
        const fs::path programa = carpeta / nombre;
        const fs::path salida = entorno.raiz() / "salida";
        fs::remove(salida);
        prueba::escribir(programa, "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > '" + salida.string() + "'\n");
        fs::permissions(programa, fs::perms(0755));

        ASSERT_TRUE(cambiar_inicio_automatico(true, programa));
        auto r = ejecutar_y_leer("gio", {"launch", entrada(entorno).string()});
        ASSERT_TRUE(r);
        ASSERT_EQ(r->estado, 0) << r->errores << "\n" << prueba::leer(entrada(entorno));
        std::string obtenido;
        for (int i = 0; i < 1500 && obtenido.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            obtenido = prueba::leer(salida);
        }
        EXPECT_EQ(obtenido, programa.string() + std::string(1, '\0') + "--al-iniciar" + std::string(1, '\0'));
    }
}

TEST(InicioAutomatico, EncenderYApagar) {
    prueba::EntornoAislado entorno;
    EXPECT_FALSE(inicio_automatico_activo());
    ASSERT_EQ(ruta_agente_inicio(), entrada(entorno));

    // On writes the entry for the running executable; twice gives the same file.
    ASSERT_TRUE(cambiar_inicio_automatico(true));
    EXPECT_TRUE(inicio_automatico_activo());
    const std::string texto = prueba::leer(entrada(entorno));
    EXPECT_EQ(texto, *texto_entrada_inicio(fs::read_symlink("/proc/self/exe").string()));
    ASSERT_TRUE(cambiar_inicio_automatico(true));
    EXPECT_EQ(prueba::leer(entrada(entorno)), texto);

    // An entry for an older location is rewritten for this one.
    ASSERT_TRUE(cambiar_inicio_automatico(true, "/viejo/brinvel"));
    ASSERT_TRUE(cambiar_inicio_automatico(true));
    EXPECT_EQ(prueba::leer(entrada(entorno)), texto);

    // Off twice succeeds twice.
    EXPECT_TRUE(cambiar_inicio_automatico(false));
    EXPECT_FALSE(inicio_automatico_activo());
    EXPECT_FALSE(fs::exists(entrada(entorno)));
    EXPECT_TRUE(cambiar_inicio_automatico(false));

    // Only existence counts: a folder at that path is "on".
    fs::create_directories(entrada(entorno));
    EXPECT_TRUE(inicio_automatico_activo());
}

TEST(InicioAutomatico, CarpetaDeLaEntrada) {
    prueba::EntornoAislado entorno;
    const fs::path casa = entorno.raiz() / "casa";
    struct Caso {
        std::optional<std::string> xdg;
        fs::path ruta;
    } casos[] = {
        {std::nullopt, casa / ".config" / "autostart" / ARCHIVO_INICIO},
        {"", casa / ".config" / "autostart" / ARCHIVO_INICIO},
        {"relativa/config", casa / ".config" / "autostart" / ARCHIVO_INICIO},
        {"/otra/config", fs::path("/otra/config/autostart") / ARCHIVO_INICIO},
    };
    for (const auto& c : casos) {
        entorno.fijar("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(ruta_agente_inicio(), c.ruta) << c.xdg.value_or("(sin valor)");
    }
}

// A folder that cannot be made is the system's error; nothing is on.
TEST(InicioAutomatico, CarpetaImposible) {
    prueba::EntornoAislado entorno;
    prueba::escribir(entorno.raiz() / "archivo", "x");
    entorno.fijar("XDG_CONFIG_HOME", (entorno.raiz() / "archivo").string());
    auto r = cambiar_inicio_automatico(true);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().mostrar().empty());
    EXPECT_FALSE(inicio_automatico_activo());
    EXPECT_TRUE(cambiar_inicio_automatico(false));
}

// Where the program's servers and extra CA come from: built in, then the
// system-wide file, then the user's file, then BRINVEL_RELEVO and
// BRINVEL_CA_EXTRA; a bad file is said in Spanish, left out and left alone.
#include "apoyo/certificados.hpp"
#include "apoyo/entorno.hpp"

#include "directorio/cliente.hpp"
#include "estado/servidores.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

using namespace brinvel;
using prueba::CarpetaTemporal;

struct Avisos {
    char* texto = nullptr;
    size_t largo = 0;
    std::FILE* f = open_memstream(&texto, &largo);
    ~Avisos() {
        if (f) std::fclose(f);
        std::free(texto);
    }
    std::string leer() {
        std::fflush(f);
        return std::string(texto, largo);
    }
};

TEST(ServidoresConfigurados, CadaFuenteSobreponeLaAnterior) {
    CarpetaTemporal c("brinvel-servidores");
    const auto sistema = c.ruta / "sistema" / "servidores.json", usuario = c.ruta / "usuario" / "servidores.json";
    std::filesystem::create_directories(sistema.parent_path());
    std::filesystem::create_directories(usuario.parent_path());
    prueba::escribir(sistema.parent_path() / "ca.pem", "ca del sistema");
    prueba::escribir(usuario.parent_path() / "mia.pem", "ca del usuario");
    struct Caso {
        const char* nombre;
        std::optional<std::string> sistema, usuario;  // file contents; nothing: no file
        const char *relevo_entorno, *ca_entorno;
        std::string directorio, relevo;
        std::optional<std::string> ca;
    };
    const std::string ca_sistema = (sistema.parent_path() / "ca.pem").string();
    const std::string ca_usuario = (usuario.parent_path() / "mia.pem").string();
    const Caso casos[] = {
        {"nada", {}, {}, nullptr, nullptr, BRINVEL_DIRECTORIO_URL, BRINVEL_RELEVO_URL, {}},
        {"variables vacías", {}, {}, "", "", BRINVEL_DIRECTORIO_URL, BRINVEL_RELEVO_URL, {}},
        {"sólo el sistema, CA junto al archivo",
         R"({"directorio": "https://d.example:7843", "relevo": "https://r.example:7841", "ca_extra": "ca.pem"})",
         {},
         nullptr,
         nullptr,
         "https://d.example:7843",
         "https://r.example:7841",
         ca_sistema},
        {"el usuario sobre el sistema, valor por valor",
         R"({"directorio": "https://d.example:7843", "relevo": "https://r.example:7841", "ca_extra": "ca.pem"})",
         R"({"relevo": " https://mio.example:9 ", "ca_extra": ")" + ca_usuario + R"("})", nullptr, nullptr,
         "https://d.example:7843", "https://mio.example:9", ca_usuario},
        {"las variables sobre todo", R"({"relevo": "https://r.example:7841", "ca_extra": "ca.pem"})",
         R"({"relevo": "https://mio.example:9"})", "https://entorno.example:1", "/entorno/ca.pem",
         BRINVEL_DIRECTORIO_URL, "https://entorno.example:1", "/entorno/ca.pem"},
        {"un archivo malo no tapa al otro",
         R"({"relevo": "https://r.example:7841"})",
         R"({"relevo": )",
         nullptr,
         nullptr,
         BRINVEL_DIRECTORIO_URL,
         "https://r.example:7841",
         {}},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nombre);
        for (auto [ruta, texto] : {std::pair{sistema, k.sistema}, std::pair{usuario, k.usuario}}) {
            std::filesystem::remove(ruta);
            if (texto) prueba::escribir(ruta, *texto);
        }
        Avisos avisos;
        const auto s =
            resolver_servidores(servidores_del_entorno(k.relevo_entorno, k.ca_entorno), usuario, sistema, avisos.f);
        EXPECT_EQ(s.directorio, k.directorio);
        EXPECT_EQ(s.relevo, k.relevo);
        EXPECT_EQ(s.ca_extra, k.ca);
    }
}

// The directory key of ajustes.json still wins over the configured directory.
TEST(ServidoresConfigurados, ElDirectorioDeLosAjustesManda) {
    EXPECT_EQ(url_directorio(" https://ajuste.example ", "https://configurado.example"), "https://ajuste.example");
    EXPECT_EQ(url_directorio(" \t", "https://configurado.example"), "https://configurado.example");
}

// Each bad file: one Spanish line on standard error that names the file and
// what is wrong, its values unused, the file untouched.
TEST(ServidoresConfigurados, UnArchivoMaloSeDiceYNoSeToca) {
    CarpetaTemporal c("brinvel-servidores");
    const auto ruta = c.ruta / "servidores.json";
    struct Caso {
        std::string contenido;
        std::string motivo;
    };
    const Caso casos[] = {
        {R"({"relevo": "https://r.example:7841",})", "no es JSON válido"},
        {R"(["https://r.example:7841"])", "debe ser un objeto JSON"},
        {R"({"relay": "https://r.example:7841"})", "clave desconocida \"relay\""},
        {R"({"relevo": 7841})", "\"relevo\" debe ser un texto"},
        {R"({"relevo": "http://r.example:7841"})", "debe empezar con https://"},
        {R"({"directorio": "d.example:7843"})", "\"directorio\" debe empezar con https://"},
        {R"({"directorio": "  "})", "\"directorio\" está vacío"},
        {R"({"ca_extra": "no-existe.pem"})",
         "no se puede leer el archivo de \"ca_extra\" " + (c.ruta / "no-existe.pem").string()},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.contenido);
        prueba::escribir(ruta, k.contenido);
        Avisos avisos;
        const auto s = resolver_servidores({}, ruta, c.ruta / "no-hay.json", avisos.f);
        EXPECT_EQ(s.relevo, BRINVEL_RELEVO_URL);
        EXPECT_EQ(s.directorio, BRINVEL_DIRECTORIO_URL);
        EXPECT_FALSE(s.ca_extra);
        const std::string aviso = avisos.leer();
        EXPECT_NE(aviso.find("Brinvel no usa los servidores de " + ruta.string() + ": "), std::string::npos) << aviso;
        EXPECT_NE(aviso.find(k.motivo), std::string::npos) << aviso;
        EXPECT_NE(aviso.find("corrija el archivo"), std::string::npos) << aviso;
        EXPECT_EQ(std::count(aviso.begin(), aviso.end(), '\n'), 1) << aviso;
        EXPECT_EQ(prueba::leer(ruta), k.contenido);
    }
}

// A file the user may not read is said so, in Spanish. Read by a child that
// runs as nobody when the test runs as root (root reads any file).
TEST(ServidoresConfigurados, SinPermisoParaLeerLoDiceEnEspanol) {
    CarpetaTemporal c("brinvel-servidores");
    ::chmod(c.ruta.c_str(), 0755);
    const auto ruta = c.ruta / "servidores.json";
    prueba::escribir(ruta, R"({"relevo": "https://r.example:7841"})");
    ::chmod(ruta.c_str(), 0);
    int tubo[2];
    ASSERT_EQ(::pipe(tubo), 0);
    const pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
        ::close(tubo[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        std::FILE* avisos = ::fdopen(tubo[1], "w");
        const auto s = resolver_servidores({}, ruta, c.ruta / "no-hay.json", avisos);
        std::fclose(avisos);
        ::_exit(s.relevo == BRINVEL_RELEVO_URL ? 0 : 1);
    }
    ::close(tubo[1]);
    std::string aviso;
    char b[512];
    for (ssize_t n; (n = ::read(tubo[0], b, sizeof b)) > 0;) aviso.append(b, static_cast<size_t>(n));
    ::close(tubo[0]);
    int estado = 0;
    ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado;
    EXPECT_NE(aviso.find(ruta.string() + ": permiso denegado"), std::string::npos) << aviso;
}

}  // namespace

// File streams over fake connections: names, collisions, hostile names,
// sizes that change, drops and the permission.
#include "red/archivos.hpp"

#include "apoyo/entorno.hpp"
#include "apoyo/nodo_apoyo.hpp"
#include "asincronia/tarea.hpp"
#include "base/descriptor.hpp"
#include "dobles/nodo_falso.hpp"
#include "proto/mensaje.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <set>

using namespace brinvel;
using brinvel::nodo::prueba::correr;
using brinvel::nodo::prueba::dormir;
namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TEST(NombresRecibidos, SeLimpianComoArchivosSegurosDeLaCarpeta) {
    const std::string doscientos(200, 'n');
    const std::pair<std::string, std::string> casos[] = {
        {"informe.pdf", "informe.pdf"},
        {".bashrc", "bashrc"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Users\\x\\a.txt", "a.txt"},
        {"a:b*c?.txt", "a_b_c_.txt"},
        {"con.txt", "_con.txt"},
        {"com1.log", "_com1.log"},
        {"LPT9", "_LPT9"},
        {"COM10.txt", "COM10.txt"},
        {"console.txt", "console.txt"},
        {" . . ", "archivo"},
        {"", "archivo"},
        {"carpeta/", "archivo"},
        {doscientos, std::string(150, 'n')},
        {"ñandú <1>.txt", "ñandú _1_.txt"},
        // Bidirectional controls would show "facturahs.pdf".
        {"factura\u202Efdp.sh", "factura_fdp.sh"},
        {"\u202A\u202B\u202C\u202Dx\u2066\u2067\u2068\u2069", "____x____"},
        {"a\u2029\u202F\u2065\u206Ab.txt", "a\u2029\u202F\u2065\u206Ab.txt"},  // the neighbours stay
        // Zero-width characters would make two names that look alike differ.
        {"fac\u200Btura.pdf", "fac_tura.pdf"},
        {"\u200B\u200C\u200D\u2060\uFEFFx", "_____x"},
        {"a\u200A\u2010\u2061\uFEFCb", "a\u200A\u2010\u2061\uFEFCb"},  // the neighbours stay
    };
    for (const auto& [entrada, esperado] : casos) EXPECT_EQ(limpiar_nombre(entrada), esperado) << entrada;
    EXPECT_TRUE(es_nombre_reservado("AUX"));
    EXPECT_FALSE(es_nombre_reservado("aux"));
}

TEST(NombresRecibidos, ElNombreEnviadoEsElUltimoComponenteComoTexto) {
    EXPECT_EQ(nombre_para_enviar("/tmp/a/informe.pdf"), "informe.pdf");
    EXPECT_EQ(nombre_para_enviar("/"), "archivo");
    EXPECT_EQ(nombre_para_enviar("/tmp/.."), "archivo");
    EXPECT_EQ(nombre_para_enviar(fs::path(std::string("/tmp/a\xff"
                                                      "b"))),
              "a\uFFFDb");
}

TEST(CarpetaRecibidos, SigueLaCarpetaDeDescargasDelEscritorio) {
    EXPECT_EQ(carpeta_recibidos_de("/home/u/Descargas", fs::path("/home/u"), "/tmp"), "/home/u/Descargas/Brinvel");
    EXPECT_EQ(carpeta_recibidos_de(nullptr, fs::path("/home/u"), "/tmp"), "/home/u/Downloads/Brinvel");
    EXPECT_EQ(carpeta_recibidos_de("", fs::path("/home/u"), "/tmp"), "/home/u/Downloads/Brinvel");
    EXPECT_EQ(carpeta_recibidos_de(nullptr, std::nullopt, "/var/tmp"), "/var/tmp/Brinvel");
}

class Archivos : public ::testing::Test {
protected:
    prueba::EntornoAislado entorno;
    Runtime rt{2};
    Compartido envia{estado_inicial(std::chrono::steady_clock::now()), nullptr};
    Compartido recibe{estado_inicial(std::chrono::steady_clock::now()), nullptr};
    nodo::ParFalso par = nodo::crear_par_falso(rt.ejecutor(), nodo::llave_de_secreto(nodo::prueba::secreto_nuevo()),
                                               nodo::llave_de_secreto(nodo::prueba::secreto_nuevo()));

    fs::path recibidos() const { return entorno.raiz() / "casa" / "Downloads" / "Brinvel"; }

    std::vector<Transferencia> entradas(const Compartido& c) {
        return con_estado(c, [](Estado& e) { return e.transferencias; });
    }
    std::vector<std::string> avisos(const Compartido& c) {
        return con_estado(c, [](Estado& e) {
            std::vector<std::string> v;
            for (auto& a : e.avisos) v.push_back(a.texto);
            return v;
        });
    }

    // A stream as a sender would write it, with any name and announced size.
    asio::awaitable<nodo::Envio> abrir_crudo(std::string nombre, uint64_t anunciado) {
        auto f = co_await par.a->abrir_uni();
        EXPECT_TRUE(f);
        if (!f) co_return nullptr;
        const uint8_t tipo = FLUJO_ARCHIVO;
        EXPECT_TRUE(co_await (*f)->escribir_todo({&tipo, 1}));
        EncabezadoArchivo e{std::move(nombre), anunciado};
        EXPECT_TRUE(co_await escribir_mensaje(**f, e));
        co_return std::move(*f);
    }

    asio::awaitable<Resultado<void>> recibir_uno() {
        auto f = co_await par.b->aceptar_uni();
        if (!f) co_return f.error();
        uint8_t tipo = 0;
        if (auto r = co_await (*f)->leer_exacto({&tipo, 1}); !r) co_return r.error();
        EXPECT_EQ(tipo, FLUJO_ARCHIVO);
        co_return co_await recibir_archivo(std::move(*f), recibe);
    }

    // Sends `contenido` under `nombre` and receives it.
    Resultado<void> pasar(std::string nombre, std::string contenido) {
        return correr(rt.ejecutor(), [&]() -> asio::awaitable<Resultado<void>> {
            auto f = co_await abrir_crudo(nombre, contenido.size());
            if (!f) co_return Error("sin flujo");
            auto enviar = [&]() -> asio::awaitable<void> {
                EXPECT_TRUE(co_await f->escribir_todo(
                    std::span(reinterpret_cast<const uint8_t*>(contenido.data()), contenido.size())));
                EXPECT_TRUE(co_await f->terminar());
            };
            auto t = lanzar(co_await asio::this_coro::executor, enviar());
            auto r = co_await recibir_uno();
            co_await t.esperar();
            co_return r;
        }());
    }

    // Runs until `listo` holds, checking every few milliseconds.
    template <class F>
    asio::awaitable<bool> esperar_que(F listo, std::chrono::seconds limite = 20s) {
        auto fin = std::chrono::steady_clock::now() + limite;
        while (!listo()) {
            if (std::chrono::steady_clock::now() > fin) co_return false;
            co_await dormir(5ms);
        }
        co_return true;
    }
};

std::set<std::string> contenido_de(const fs::path& carpeta) {
    std::set<std::string> s;
    for (auto& e : fs::directory_iterator(carpeta)) s.insert(e.path().filename().string());
    return s;
}

TEST_F(Archivos, LosNombresQueChocanLlevanContador) {
    fs::create_directories(recibidos());
    prueba::escribir(recibidos() / "informe.pdf", "viejo");
    prueba::escribir(recibidos() / "informe (2).pdf", "viejo");
    prueba::escribir(recibidos() / "LEEME", "viejo");
    ASSERT_TRUE(pasar("informe.pdf", "nuevo"));
    ASSERT_TRUE(pasar("LEEME", "nuevo"));
    ASSERT_TRUE(pasar(".bashrc", "nuevo"));
    EXPECT_EQ(prueba::leer(recibidos() / "informe (3).pdf"), "nuevo");
    EXPECT_EQ(prueba::leer(recibidos() / "informe.pdf"), "viejo");
    EXPECT_EQ(prueba::leer(recibidos() / "LEEME (2)"), "nuevo");
    EXPECT_EQ(prueba::leer(recibidos() / "bashrc"), "nuevo");
    auto e = entradas(recibe);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].nombre, "informe.pdf");
    EXPECT_EQ(e[0].ruta, recibidos() / "informe (3).pdf");
    EXPECT_TRUE(e[0].terminado && e[0].recibido && !e[0].error);
    EXPECT_EQ(e[0].hecho, 5u);
    EXPECT_EQ(avisos(recibe), (std::vector<std::string>{"Archivo recibido: informe.pdf", "Archivo recibido: LEEME",
                                                        "Archivo recibido: bashrc"}));
}

// Names freed by the person are taken again, from (2) on, and a name that a
// reception still holds under its partial file is not.
TEST_F(Archivos, ElContadorTomaElPrimerNombreLibre) {
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(pasar("a.txt", "uno"));
    ASSERT_TRUE(fs::exists(recibidos() / "a (6).txt"));
    for (int i = 2; i <= 5; ++i) fs::remove(recibidos() / ("a (" + std::to_string(i) + ").txt"));
    prueba::escribir(recibidos() / (std::string(PREFIJO_PARCIAL) + "a (2).txt"), "en curso");
    ASSERT_TRUE(pasar("a.txt", "dos"));
    ASSERT_TRUE(pasar("a.txt", "tres"));
    EXPECT_EQ(prueba::leer(recibidos() / "a (3).txt"), "dos");
    EXPECT_EQ(prueba::leer(recibidos() / "a (4).txt"), "tres");
    EXPECT_EQ(entradas(recibe).back().ruta, recibidos() / "a (4).txt");
}

// At start, partial files of a run that ended mid-reception go and show as
// failed receptions; one whose reception still runs (its lock held) stays.
TEST_F(Archivos, LoParcialDeUnaEjecucionAnteriorSeBorraYSeMuestraFallido) {
    fs::create_directories(recibidos());
    const fs::path dejado = recibidos() / (std::string(PREFIJO_PARCIAL) + "informe.pdf");
    const fs::path vivo = recibidos() / (std::string(PREFIJO_PARCIAL) + "en curso.bin");
    prueba::escribir(dejado, std::string(100, 'x'));
    prueba::escribir(vivo, "algo");
    prueba::escribir(recibidos() / "notas.txt", "de la persona");
    Descriptor sujeto(::open(vivo.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(sujeto);
    ASSERT_EQ(::flock(sujeto.get(), LOCK_EX), 0);

    recoger_recepciones_interrumpidas(recibidos(), recibe);
    EXPECT_EQ(contenido_de(recibidos()), (std::set<std::string>{vivo.filename().string(), "notas.txt"}));
    auto e = entradas(recibe);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].nombre, "informe.pdf");
    EXPECT_EQ(e[0].error, std::optional<std::string>(ERROR_INTERRUMPIDA));
    EXPECT_TRUE(e[0].terminado && e[0].recibido);
    EXPECT_EQ(e[0].hecho, 100u);
}

// Tree of files, with their contents, below `raiz` except `fuera`.
std::map<std::string, std::string> foto(const fs::path& raiz, const fs::path& fuera) {
    std::map<std::string, std::string> m;
    for (auto it = fs::recursive_directory_iterator(raiz); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == fuera) {
            it.disable_recursion_pending();
            continue;
        }
        auto clave = it->path().lexically_relative(raiz).string();
        if (it->is_symlink())
            m[clave] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            m[clave] = prueba::leer(it->path());
        else
            m[clave] = "/";
    }
    return m;
}

std::string repetir(std::string_view t, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += t;
    return s;
}

TEST_F(Archivos, NingunNombreHostilSaleDeLaCarpeta) {
    fs::path casa = entorno.raiz() / "casa";
    prueba::escribir(casa / "secreto.txt", "no tocar");
    prueba::escribir(casa / "Downloads" / "hermano.txt", "tampoco");
    prueba::escribir(entorno.raiz() / "x", "fuera");
    fs::create_directories(recibidos() / "ocupado");
    fs::create_symlink(entorno.raiz() / "no-existe", recibidos() / "colgante");
    fs::create_symlink(casa / "secreto.txt", recibidos() / "enlace");
    auto antes = foto(entorno.raiz(), recibidos());

    const std::pair<std::string, std::string> casos[] = {
        {"..", "archivo"},
        {".", "archivo (2)"},
        {"/", "archivo (3)"},
        {"/etc/passwd", "passwd"},
        {"../../x", "x"},
        {"..\\..\\x", "x (2)"},
        {"x/..", "archivo (4)"},
        {std::string("c0\0z", 4), "c0_z"},
        {"lf\nz", "lf_z"},
        {"cr\rz", "cr_z"},
        {"tab\tz", "tab_z"},
        {"del\x7Fz", "del_z"},
        {"nel\u0085z", "nel_z"},
        {"csi\u009Bz", "csi_z"},
        {std::string(255, 'a'), std::string(150, 'a')},
        // The byte-length cut: what is left, with the partial prefix and
        // " (n)", fits a file name.
        {repetir("字", 150), repetir("字", 76)},
        {repetir("😀", 63), repetir("😀", 57)},
        {"~", "~"},
        {"$HOME", "$HOME"},
        {"-rf", "-rf"},
        {"nul.txt", "_nul.txt"},
        {"AUX.tar.gz", "_AUX.tar.gz"},
        {"COM0", "_COM0"},
        {"lpt1.", "_lpt1"},
        {" . ", "archivo (5)"},
        {"\u3000relleno\u3000", "relleno"},
        {"ocupado", "ocupado (2)"},
        {"colgante", "colgante (2)"},
        {"enlace", "enlace (2)"},
    };
    std::set<std::string> esperados = {"ocupado", "colgante", "enlace"};
    for (const auto& [nombre, final] : casos) {
        ASSERT_TRUE(pasar(nombre, "dato " + final)) << final;
        auto e = entradas(recibe).back();
        EXPECT_EQ(e.ruta, recibidos() / final);
        EXPECT_EQ(prueba::leer(recibidos() / final), "dato " + final);
        esperados.insert(final);
    }
    EXPECT_EQ(contenido_de(recibidos()), esperados);
    EXPECT_EQ(foto(entorno.raiz(), recibidos()), antes);
    EXPECT_TRUE(fs::is_symlink(recibidos() / "colgante"));
    EXPECT_EQ(prueba::leer(casa / "secreto.txt"), "no tocar");
}

TEST_F(Archivos, UnArchivoVacioLlegaVacio) {
    prueba::escribir(entorno.raiz() / "vacio.txt", "");
    correr(rt.ejecutor(), [&]() -> asio::awaitable<void> {
        auto t = lanzar(co_await asio::this_coro::executor, enviar_archivo(par.a, entorno.raiz() / "vacio.txt", envia));
        EXPECT_TRUE(co_await recibir_uno());
        co_await t.esperar();
    }());
    EXPECT_TRUE(fs::exists(recibidos() / "vacio.txt"));
    EXPECT_EQ(fs::file_size(recibidos() / "vacio.txt"), 0u);
    auto e = entradas(envia);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_TRUE(e[0].terminado && !e[0].error && !e[0].recibido);
    EXPECT_EQ(avisos(recibe), std::vector<std::string>{"Archivo recibido: vacio.txt"});
    EXPECT_TRUE(avisos(envia).empty());
}

TEST_F(Archivos, UnTamanoQueCambiaFallaEnAmbosLados) {
    // 10 bytes where 4 were announced (grows), then where 40 were (shrinks).
    const std::pair<uint64_t, const char*> casos[] = {{4, "llegaron más datos de los anunciados"},
                                                      {40, "transferencia incompleta"}};
    for (auto [anunciado, error] : casos) {
        auto r = correr(rt.ejecutor(), [&, anunciado]() -> asio::awaitable<Resultado<void>> {
            auto f = co_await abrir_crudo("cambia.bin", anunciado);
            auto datos = nodo::prueba::datos_prueba(10);
            co_await f->escribir_todo(datos);
            co_await f->terminar();
            co_return co_await recibir_uno();
        }());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().mostrar(), error);
    }
    for (auto& e : entradas(recibe)) EXPECT_TRUE(e.terminado && e.error);
    EXPECT_TRUE(contenido_de(recibidos()).empty());
    EXPECT_TRUE(avisos(recibe).empty());

    // A sender whose file holds more than its size said (as /proc files do).
    correr(rt.ejecutor(), [&]() -> asio::awaitable<void> {
        auto t = lanzar(co_await asio::this_coro::executor, enviar_archivo(par.a, "/proc/self/status", envia));
        auto recibido = co_await recibir_uno();
        EXPECT_FALSE(recibido);
        co_await t.esperar();
    }());
    auto e = entradas(envia);
    ASSERT_EQ(e.size(), 1u);
    ASSERT_TRUE(e[0].error);
    EXPECT_TRUE(e[0].terminado);
}

TEST_F(Archivos, UnCorteAMitadFallaAmbasEntradasYBorraLoParcial) {
    // Sparse and far larger than the fake stream holds: the cut lands while
    // the file is still on its way, however quickly the receiver writes.
    prueba::escribir(entorno.raiz() / "grande.bin", "");
    fs::resize_file(entorno.raiz() / "grande.bin", uint64_t{1} << 30);
    correr(rt.ejecutor(), [&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        auto t = lanzar(ex, enviar_archivo(par.a, entorno.raiz() / "grande.bin", envia));
        // Named: the coroutine reaches its captures through the lambda.
        auto recibir = [&]() -> asio::awaitable<void> { EXPECT_FALSE(co_await recibir_uno()); };
        auto recibido = lanzar(ex, recibir());
        // Part of the file is on its way, under its partial name; the flow
        // limit holds back the rest.
        EXPECT_TRUE(co_await esperar_que([&] {
            auto e = entradas(recibe);
            if (e.empty() || !e[0].ruta) return false;
            const fs::path parcial =
                e[0].ruta->parent_path() / (std::string(PREFIJO_PARCIAL) + e[0].ruta->filename().string());
            std::error_code ec;
            return fs::file_size(parcial, ec) > 0 && !ec && !fs::exists(*e[0].ruta);
        }));
        par.a->cortar();
        co_await t.esperar();
        co_await recibido.esperar();
    }());
    auto e = entradas(envia);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_TRUE(e[0].terminado && e[0].error);
    auto r = entradas(recibe);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].terminado && r[0].error);
    EXPECT_TRUE(contenido_de(recibidos()).empty());
    EXPECT_TRUE(avisos(recibe).empty());
}

// The sender has written and finished everything, but the peer has not taken
// it all when the connection goes: the file was not sent.
TEST_F(Archivos, UnCorteAntesDeQueElOtroLoTomeNoCuentaComoEnviado) {
    const std::string contenido(1000, 'c');
    prueba::escribir(entorno.raiz() / "poco.txt", contenido);
    correr(rt.ejecutor(), [&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        auto t = lanzar(ex, enviar_archivo(par.a, entorno.raiz() / "poco.txt", envia));
        auto f = co_await par.b->aceptar_uni();
        CO_EXIGIR(f);
        // Everything but the last byte: the whole file has left the sender.
        uint8_t tipo = 0;
        CO_EXIGIR(co_await (*f)->leer_exacto({&tipo, 1}));
        CO_EXIGIR(co_await leer_marco(**f));
        std::vector<uint8_t> casi(contenido.size() - 1);
        CO_EXIGIR(co_await (*f)->leer_exacto(casi));
        // Let the sender reach its last wait; with or without that, a cut
        // here must fail the transfer.
        for (int i = 0; i < 2000; ++i) co_await asio::post(ex, asio::use_awaitable);
        par.a->cortar();
        co_await t.esperar();
    }());
    auto e = entradas(envia);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_TRUE(e[0].terminado && e[0].error);
}

TEST_F(Archivos, SinPermisoNadaSeEscribeNiSeMuestra) {
    prueba::escribir(entorno.raiz() / "a.txt", "hola");
    correr(rt.ejecutor(), [&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        TareaPropia aceptar(lanzar(ex, aceptar_archivos(par.b, false, recibe)));
        auto f = co_await par.a->abrir_uni();
        CO_EXIGIR(f);
        // The stop reaches the sender: writing more than the stream holds fails.
        std::vector<uint8_t> datos(1 << 20, FLUJO_ARCHIVO);
        auto r = co_await (*f)->escribir_todo(datos);
        if (r) r = co_await (*f)->escribir_todo(datos);
        EXPECT_FALSE(r);
    }());
    EXPECT_FALSE(fs::exists(recibidos()));
    EXPECT_TRUE(entradas(recibe).empty());
    EXPECT_TRUE(avisos(recibe).empty());
}

TEST_F(Archivos, LimpiarLaListaConservaLaEntradaEnCurso) {
    ASSERT_TRUE(pasar("viejo.txt", "ya"));
    correr(rt.ejecutor(), [&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        auto f = co_await abrir_crudo("nuevo.txt", 6);
        auto recibir = [&]() -> asio::awaitable<void> { EXPECT_TRUE(co_await recibir_uno()); };
        auto recibido = lanzar(ex, recibir());
        EXPECT_TRUE(co_await esperar_que([&] { return entradas(recibe).size() == 2; }));
        // "Limpiar la lista": finished entries go, the running one stays.
        modificar(recibe, [](Estado& e) { std::erase_if(e.transferencias, [](auto& t) { return t.terminado; }); });
        co_await f->escribir_todo(std::span(reinterpret_cast<const uint8_t*>("123456"), 6));
        co_await f->terminar();
        co_await recibido.esperar();
    }());
    auto e = entradas(recibe);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].nombre, "nuevo.txt");
    EXPECT_TRUE(e[0].terminado && !e[0].error);
    EXPECT_EQ(e[0].hecho, 6u);
}

TEST_F(Archivos, DosNombresIgualesALaVezSonDosArchivos) {
    correr(rt.ejecutor(), [&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        TareaPropia aceptar(lanzar(ex, aceptar_archivos(par.b, true, recibe)));
        auto uno = co_await abrir_crudo("x.bin", 3);
        auto dos = co_await abrir_crudo("x.bin", 3);
        EXPECT_TRUE(co_await esperar_que([&] { return entradas(recibe).size() == 2; }));
        co_await uno->escribir_todo(std::span(reinterpret_cast<const uint8_t*>("uno"), 3));
        co_await dos->escribir_todo(std::span(reinterpret_cast<const uint8_t*>("dos"), 3));
        co_await uno->terminar();
        co_await dos->terminar();
        EXPECT_TRUE(co_await esperar_que([&] {
            auto e = entradas(recibe);
            return e.size() == 2 && e[0].terminado && e[1].terminado;
        }));
    }());
    EXPECT_EQ(contenido_de(recibidos()), (std::set<std::string>{"x.bin", "x (2).bin"}));
    std::set<std::string> contenidos = {prueba::leer(recibidos() / "x.bin"), prueba::leer(recibidos() / "x (2).bin")};
    EXPECT_EQ(contenidos, (std::set<std::string>{"uno", "dos"}));
}

}  // namespace

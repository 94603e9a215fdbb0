// A peer that floods the other side: chat lines, commands it never reads the
// answers of, file offers and headers, and a received-files folder that
// cannot be searched. Each flood stays within a bound stated here.
#include "apoyo/dos_equipos.hpp"
#include "apoyo/entorno.hpp"
#include "apoyo/memoria.hpp"
#include "apoyo/nodo_apoyo.hpp"
#include "apoyo/tecnico_guion.hpp"
#include "dobles/nodo_falso.hpp"
#include "proto/marco.hpp"
#include "red/archivos.hpp"
#include "red/escritor_sesion.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

using namespace brinvel;
using namespace prueba;
namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Many messages as one write, as a peer in a hurry sends them.
template <class F>
std::vector<uint8_t> en_marcos(size_t n, F mensaje) {
    std::vector<uint8_t> todo;
    for (size_t i = 0; i < n; ++i) {
        std::vector<uint8_t> m(4);
        codificar_en(m, Mensaje(mensaje(i)));
        EXPECT_TRUE(poner_largo(m));
        todo.insert(todo.end(), m.begin(), m.end());
    }
    return todo;
}

// A helped computer whose session was accepted for a scripted technician.
class SesionAtacada : public ::testing::Test {
protected:
    EntornoAislado aislado;
    Runtime rt{4};
    ~SesionAtacada() override { rt.detener(); }
    std::shared_ptr<nodo::RedFalsa> red = nodo::RedFalsa::crear(rt.ejecutor());
    Equipo equipo{red};
    std::shared_ptr<nodo::Nodo> atacante;
    std::shared_ptr<Guion> guion;

    void abrir(Permisos p) {
        equipo.arrancar(rt);
        ASSERT_TRUE(esperar_que([&] {
            return equipo.leer([](Estado& e) { return e.equipo.texto_red == "Listo para recibir asistencia"; });
        }));
        atacante = red->nodo(nodo::Secreto{uint8_t(77)}, {std::string(ALPN)});
        const std::string clave = equipo.leer([](Estado& e) { return e.equipo.clave; });
        guion = correr(rt, marcar_y_saludar(atacante, equipo.llave.publica(), saludo(clave)));
        ASSERT_TRUE(guion);
        ASSERT_TRUE(responder(rt, equipo, p));
        auto aceptacion = correr(rt, leer_respuesta(guion));
        ASSERT_TRUE(aceptacion && std::holds_alternative<Aceptacion>(*aceptacion));
    }

    // Writes `bytes` on the session stream in pieces.
    void enviar(const std::vector<uint8_t>& bytes) {
        auto r = correr(rt, guion->bi.envio->escribir_todo(bytes), 120s);
        ASSERT_TRUE(r) << r.error().mostrar();
    }
};

}  // namespace

// 30,000 lines of 3,990 characters: the chat keeps its last lines, the flood
// asks for no immediate repaint per line, and the memory is not kept.
TEST_F(SesionAtacada, UnaInundacionDeChatQuedaEnLasUltimasLineas) {
    abrir(Permisos{false, false, false});
    constexpr size_t LINEAS = 30'000;
    constexpr size_t TECHO = 48 * MIB;  // the lines alone are 120 MB
    const size_t antes = residente();
    const int repintados = equipo.contexto->repintados.load();
    const std::string linea(3'990, 'x');
    for (size_t hecho = 0; hecho < LINEAS; hecho += 1'000)
        enviar(en_marcos(1'000, [&](size_t i) { return Chat{linea + std::to_string(hecho + i)}; }));
    ASSERT_TRUE(
        esperar_que([&] { return equipo.leer([](Estado& e) { return e.mensajes.no_leidos; }) == LINEAS; }, 120s));
    const size_t durante = residente();
    equipo.leer([&](Estado& e) {
        EXPECT_EQ(e.mensajes.chat.size(), MAXIMO_LINEAS_CHAT);
        EXPECT_EQ(e.mensajes.chat.back().texto, linea + std::to_string(LINEAS - 1));
    });
    EXPECT_LT(equipo.contexto->repintados.load() - repintados, int(LINEAS / 100));
    guion->conexion->cerrar(0, "fin");
    ASSERT_TRUE(esperar_que([&] { return equipo.leer([](Estado& e) { return !e.sesiones.sesion_entrante; }); }));
    const size_t despues = residente();
    std::printf("chat: residente antes %zu MiB, durante %zu MiB, después %zu MiB\n", antes / MIB, durante / MIB,
                despues / MIB);
    EXPECT_LT(durante, antes + TECHO);
    EXPECT_LT(despues, antes + TECHO);
}

// A clipboard message of the largest frame length: refused from its length,
// never held, and the session goes on.
TEST_F(SesionAtacada, UnPortapapelesEnormeSeRechazaPorSuLargo) {
    abrir(Permisos{false, false, true});
    constexpr size_t TECHO = 32 * MIB;  // the text alone is 64 MiB
    const size_t antes = residente();
    reiniciar_pico();
    // Tag 10 and the text's length, then the text in pieces.
    std::vector<uint8_t> principio = {0, 0, 0, 4, 10};
    const uint64_t largo = MAX_MENSAJE - 1 - 4;
    for (uint64_t v = largo; v; v >>= 7) principio.push_back(uint8_t(v & 0x7F) | (v >> 7 ? 0x80 : 0));
    enviar(principio);
    const std::vector<uint8_t> pieza(MIB, 'x');
    for (uint64_t resta = largo; resta > 0; resta -= std::min<uint64_t>(resta, pieza.size()))
        enviar(std::vector<uint8_t>(pieza.begin(),
                                    pieza.begin() + std::ptrdiff_t(std::min<uint64_t>(resta, pieza.size()))));
    enviar(en_marcos(1, [](size_t) { return Chat{"sigue"}; }));
    EXPECT_TRUE(esperar_que(
        [&] {
            return equipo.leer(
                [](Estado& e) { return !e.mensajes.chat.empty() && e.mensajes.chat.back().texto == "sigue"; });
        },
        60s));
    const size_t pico = pico_residente();
    std::printf("portapapeles: residente antes %zu MiB, pico %zu MiB\n", antes / MIB, pico / MIB);
    EXPECT_LT(pico, antes + TECHO);
}

// Commands refused for want of control, and a technician that never reads
// the answers: the helped side's outgoing queue stays within its budget and
// the session ends as a lost connection.
TEST_F(SesionAtacada, UnTecnicoQueNoLeeTerminaComoConexionPerdida) {
    abrir(Permisos{false, true, true});
    constexpr size_t COMANDOS = 1'000'000;  // their answers would hold about 70 MB
    constexpr size_t TECHO = PRESUPUESTO_SALIDA + 48 * MIB;
    const size_t antes = residente();
    reiniciar_pico();
    for (size_t hecho = 0; hecho < COMANDOS; hecho += 50'000) {
        auto bytes = en_marcos(50'000, [&](size_t i) { return Comando{uint32_t(hecho + i), "x"}; });
        auto r = correr(rt, guion->bi.envio->escribir_todo(bytes), 120s);
        if (!r) break;  // the helped side closed the connection
    }
    EXPECT_TRUE(esperar_que([&] { return equipo.tiene_aviso("Se perdió la conexión con el técnico."); }, 60s));
    EXPECT_TRUE(esperar_que([&] { return equipo.leer([](Estado& e) { return !e.sesiones.sesion_entrante; }); }));
    const size_t pico = pico_residente();
    std::printf("salida: residente antes %zu MiB, pico %zu MiB, después %zu MiB\n", antes / MIB, pico / MIB,
                residente() / MIB);
    EXPECT_LT(pico, antes + TECHO);
}

namespace {

// The helped side's file acceptor over a fake pair; the test writes on `a`
// as a technician that sends what it likes.
class ArchivosAtacados : public ::testing::Test {
protected:
    void SetUp() override { aceptador = TareaPropia(lanzar(rt.ejecutor(), aceptar_archivos(par.b, true, recibe))); }
    void TearDown() override {
        aceptador.abortar();
        par.a->cerrar(0, "fin");
        par.b->cerrar(0, "fin");
    }

    // Opens a stream and writes its kind byte and a header frame of `largo`
    // bytes announced, of which `cuerpo` are written.
    nodo::Envio ofrecer(uint32_t largo, std::vector<uint8_t> cuerpo, bool terminar = false) {
        return nodo::prueba::correr(rt.ejecutor(), [&]() -> asio::awaitable<nodo::Envio> {
            auto f = co_await par.a->abrir_uni();
            EXPECT_TRUE(f);
            if (!f) co_return nullptr;
            std::vector<uint8_t> b = {FLUJO_ARCHIVO, uint8_t(largo), uint8_t(largo >> 8), uint8_t(largo >> 16),
                                      uint8_t(largo >> 24)};
            b.insert(b.end(), cuerpo.begin(), cuerpo.end());
            EXPECT_TRUE(co_await (*f)->escribir_todo(b));
            if (terminar) {
                EXPECT_TRUE(co_await (*f)->terminar());
            }
            co_return std::move(*f);
        }());
    }
    std::vector<Transferencia> entradas() {
        return con_estado(recibe, [](Estado& e) { return e.transferencias; });
    }
    fs::path recibidos() const { return aislado.raiz() / "casa" / "Downloads" / "Brinvel"; }

    EntornoAislado aislado;
    Runtime rt{4};
    Compartido recibe{estado_inicial(std::chrono::steady_clock::now()), nullptr};
    nodo::ParFalso par = nodo::crear_par_falso(rt.ejecutor(), nodo::llave_de_secreto(nodo::prueba::secreto_nuevo()),
                                               nodo::llave_de_secreto(nodo::prueba::secreto_nuevo()));
    TareaPropia aceptador;
};

}  // namespace

// Eight streams announce 60 MB names: each is refused by its length alone,
// before the name arrives, and nothing of it is kept.
TEST_F(ArchivosAtacados, UnEncabezadoEnormeSeRechazaPorSuLargo) {
    constexpr size_t FLUJOS = 8, POR_FLUJO = 8 * MIB;
    constexpr size_t TECHO = 24 * MIB;  // the names would be 64 MiB
    const size_t antes = residente();
    reiniciar_pico();
    std::vector<nodo::Envio> flujos;
    for (size_t i = 0; i < FLUJOS; ++i) flujos.push_back(ofrecer(60'000'000, {}));
    // Every stream is stopped before its name could have been read.
    const auto trozo = nodo::prueba::datos_prueba(64 * 1024);
    for (auto& f : flujos) {
        size_t escrito = 0;
        while (escrito < POR_FLUJO && nodo::prueba::correr(rt.ejecutor(), f->escribir_todo(trozo)))
            escrito += trozo.size();
        EXPECT_LT(escrito, POR_FLUJO);
    }
    EXPECT_TRUE(entradas().empty());
    const size_t pico = pico_residente();
    std::printf("encabezados: residente antes %zu MiB, pico %zu MiB\n", antes / MIB, pico / MIB);
    EXPECT_LT(pico, antes + TECHO);
}

// 2,000 offers of one name: few are taken at once, the list keeps a bounded
// number of finished entries, and every file still lands under its own name.
TEST_F(ArchivosAtacados, MilesDeOfertasQuedanAcotadas) {
    constexpr size_t OFERTAS = 2'000;
    EncabezadoArchivo e{"a.txt", 0};
    std::vector<uint8_t> cuerpo;
    codificar_en(cuerpo, e);
    std::atomic<bool> fin{false};
    std::atomic<size_t> mas_en_curso{0}, mas_entradas{0};
    std::thread vigia([&] {
        while (!fin) {
            auto v = entradas();
            size_t en_curso = std::count_if(v.begin(), v.end(), [](auto& t) { return !t.terminado; });
            mas_en_curso = std::max<size_t>(mas_en_curso, en_curso);
            mas_entradas = std::max<size_t>(mas_entradas, v.size());
            std::this_thread::sleep_for(1ms);
        }
    });
    std::vector<nodo::Envio> flujos;
    for (size_t i = 0; i < OFERTAS; ++i) flujos.push_back(ofrecer(uint32_t(cuerpo.size()), cuerpo, true));
    auto archivos = [&] {
        std::error_code ec;
        return size_t(std::distance(fs::directory_iterator(recibidos(), ec), fs::directory_iterator()));
    };
    EXPECT_TRUE(esperar_que([&] { return archivos() == OFERTAS; }, 120s)) << archivos();
    fin = true;
    vigia.join();
    EXPECT_TRUE(fs::exists(recibidos() / "a.txt"));
    EXPECT_TRUE(fs::exists(recibidos() / ("a (" + std::to_string(OFERTAS) + ").txt")));
    EXPECT_LE(mas_en_curso.load(), MAX_RECEPCIONES_A_LA_VEZ);
    EXPECT_LE(mas_entradas.load(), MAX_ENTRADAS_TERMINADAS + MAX_RECEPCIONES_A_LA_VEZ);
    // A file exists a little before its entry is marked finished.
    auto todas_terminadas = [&] {
        auto v = entradas();
        return std::all_of(v.begin(), v.end(), [](auto& t) { return t.terminado; });
    };
    EXPECT_TRUE(esperar_que(todas_terminadas, 60s));
    EXPECT_LE(entradas().size(), MAX_ENTRADAS_TERMINADAS);
}

// A received-files folder that can be listed but not searched (as a network
// mount may fail): the reception ends with the error of creating its file in
// the entry, without walking every name counter first.
// Run in a child without the power to override permissions, as root has it.
TEST(CarpetaInutilizable, LaRecepcionTerminaConElErrorDelPrimerNombre) {
    EntornoAislado aislado;
    const fs::path carpeta = aislado.raiz() / "casa" / "Downloads" / "Brinvel";
    fs::create_directories(carpeta);
    for (fs::path p = carpeta; p != aislado.raiz().parent_path(); p = p.parent_path()) ::chmod(p.c_str(), 0755);
    // Readable, not searchable, for its owner and for everyone else.
    ASSERT_EQ(::chmod(carpeta.c_str(), 0604), 0);
    const pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
        Runtime rt{2};
        Compartido recibe{estado_inicial(std::chrono::steady_clock::now()), nullptr};
        auto par = nodo::crear_par_falso(rt.ejecutor(), nodo::llave_de_secreto(nodo::prueba::secreto_nuevo()),
                                         nodo::llave_de_secreto(nodo::prueba::secreto_nuevo()));
        TareaPropia aceptador(lanzar(rt.ejecutor(), aceptar_archivos(par.b, true, recibe)));
        const auto inicio = std::chrono::steady_clock::now();
        auto flujo = nodo::prueba::correr(rt.ejecutor(), [&]() -> asio::awaitable<nodo::Envio> {
            auto f = co_await par.a->abrir_uni();
            if (!f) co_return nullptr;
            const uint8_t tipo = FLUJO_ARCHIVO;
            (void)co_await (*f)->escribir_todo({&tipo, 1});
            const EncabezadoArchivo encabezado{"informe.pdf", 3};
            (void)co_await escribir_mensaje(**f, encabezado);
            co_return std::move(*f);
        }());
        if (!flujo) ::_exit(11);
        std::optional<Transferencia> t;
        while (std::chrono::steady_clock::now() - inicio < 60s) {
            t = con_estado(recibe, [](Estado& e) -> std::optional<Transferencia> {
                if (e.transferencias.empty() || !e.transferencias[0].terminado) return std::nullopt;
                return e.transferencias[0];
            });
            if (t) break;
            std::this_thread::sleep_for(5ms);
        }
        const auto tardo = std::chrono::steady_clock::now() - inicio;
        std::printf("carpeta sin búsqueda: %s en %lld ms\n", t && t->error ? t->error->c_str() : "(sin entrada)",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(tardo).count()));
        std::fflush(stdout);
        if (!t || !t->error) ::_exit(12);
        // A name that cannot be checked counts as free: the creation fails at
        // once, not after a search through every counter.
        ::_exit(t->error->find("no quedan nombres libres") == std::string::npos ? 0 : 13);
    }
    int estado = 0;
    const auto limite = std::chrono::steady_clock::now() + 90s;
    pid_t r = 0;
    while ((r = ::waitpid(hijo, &estado, WNOHANG)) == 0 && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(10ms);
    if (r == 0) {
        ::kill(hijo, SIGKILL);
        ::waitpid(hijo, &estado, 0);
        FAIL() << "la recepción no terminó";
    }
    ::chmod(carpeta.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(estado));
    EXPECT_EQ(WEXITSTATUS(estado), 0);
}

// Clipboard synchronisation: the thread's rules over a fake clipboard, then
// the X selections service against xclip on a private Xvfb.
#include <gtest/gtest.h>

#include "apoyo/esperar.hpp"
#include "apoyo/servidor_x.hpp"
#include "asincronia/runtime.hpp"
#include "base/utf8.hpp"
#include "dobles/portapapeles_falso.hpp"
#include "portapapeles/portapapeles.hpp"
#include "proto/codificacion.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace brinvel {
namespace {

using prueba::esperar;
using prueba::PortapapelesFalso;

using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

TEST(Portapapeles, CorteEnLimiteDeCaracter) {
    const std::string n = "\xC3\xB1";  // ñ
    struct Caso {
        std::string texto;
        size_t limite, largo;
    } casos[] = {
        {std::string(10, 'a'), 10, 10},
        {std::string(9, 'a') + n, 10, 9},  // the cut would split ñ
        {std::string(8, 'a') + n, 10, 10},
        {std::string(LIMITE_PORTAPAPELES, 'a'), LIMITE_PORTAPAPELES, LIMITE_PORTAPAPELES},
        {std::string(LIMITE_PORTAPAPELES - 1, 'a') + n + std::string(800'000, 'b'), LIMITE_PORTAPAPELES,
         LIMITE_PORTAPAPELES - 1},
    };
    for (auto& c : casos) {
        auto r = cortar_utf8(c.texto, c.limite);
        EXPECT_EQ(r.size(), c.largo);
        EXPECT_TRUE(utf8_valido({reinterpret_cast<const uint8_t*>(r.data()), r.size()}));
    }
}

std::optional<std::string> siguiente(ReceptorCola<Mensaje>& r, std::chrono::milliseconds espera) {
    auto m = r.recibir_bloqueando_hasta(Reloj::now() + espera);
    if (!m) return std::nullopt;
    auto* p = std::get_if<Portapapeles>(&*m);
    return p ? std::optional<std::string>(p->texto) : std::nullopt;
}

// Passes every call through and counts the reads, so a test knows the thread
// has taken its first look (what the clipboard holds before that is not sent).
class PortapapelesContado final : public ServicioPortapapeles {
public:
    explicit PortapapelesContado(ServicioPortapapeles& s) : s_(s) {}
    std::optional<std::string> leer() override {
        auto r = s_.leer();
        ++lecturas;
        return r;
    }
    bool escribir(const std::string& t) override { return s_.escribir(t); }
    std::atomic<int> lecturas{0};

private:
    ServicioPortapapeles& s_;
};

// The thread with its two queues, ended with the test. Built once the thread
// has read the clipboard for the first time.
struct Hilo {
    explicit Hilo(ServicioPortapapeles& s) : contado(s) {
        auto [e, r] = cola<TextoDelPar>();
        auto [se, sr] = cola<Mensaje>();
        entrada = std::move(e);
        salida = std::move(sr);
        hilo = std::thread([r = std::move(r), se = std::move(se), this]() mutable {
            hilo_portapapeles(std::move(r), std::move(se), contado);
        });
        EXPECT_TRUE(prueba::esperar([this] { return contado.lecturas >= 1; }));
    }
    ~Hilo() { terminar(); }
    void terminar() {
        entrada = EmisorCola<TextoDelPar>();
        if (hilo.joinable()) hilo.join();
    }
    // A peer's text, told on `escrito` once written.
    bool enviar(std::string texto, EmisorUnico<bool> escrito = {}) {
        return entrada.enviar(TextoDelPar{std::move(texto), std::move(escrito)});
    }
    PortapapelesContado contado;
    EmisorCola<TextoDelPar> entrada;
    ReceptorCola<Mensaje> salida;
    std::thread hilo;
};

TEST(Portapapeles, ReglasSobreUnPortapapelesFalso) {
    PortapapelesFalso f;
    f.poner("de antes");
    Hilo h(f);
    ASSERT_TRUE(esperar([&] { return f.leer_cuenta() >= 1; }));
    // Not sent at the start; a new text with CR LF goes once with LF.
    f.poner("uno\r\ndos\rtres");
    EXPECT_EQ(siguiente(h.salida, 10s), "uno\ndos\rtres");
    // No text, an empty text: nothing.
    f.poner(std::nullopt);
    f.poner("");
    // The peer's text with CR LF is written as it came and bounces back once with LF.
    h.enviar("a\r\nb");
    EXPECT_EQ(siguiente(h.salida, 10s), "a\nb");
    EXPECT_EQ(f.leer(), "a\r\nb");
    EXPECT_EQ(siguiente(h.salida, 1s), std::nullopt);
    h.terminar();
    EXPECT_TRUE(h.salida.agotada());
}

// A peer's text is held to the limit a text sent to it has: 60 MiB from a
// modified peer reach the clipboard as their first 4 MiB of whole characters.
TEST(Portapapeles, ElTextoDelParSeCortaAlMismoLimite) {
    PortapapelesFalso f;
    Hilo h(f);
    std::string enorme = std::string(LIMITE_PORTAPAPELES - 1, 'a') + "\xC3\xB1" + std::string(60u << 20, 'b');
    ASSERT_TRUE(h.enviar(std::move(enorme)));
    ASSERT_TRUE(esperar([&] { return f.leer().has_value(); }));
    auto escrito = f.leer();
    EXPECT_EQ(escrito->size(), LIMITE_PORTAPAPELES - 1);
    EXPECT_EQ(escrito->find('b'), std::string::npos);
    // What the clipboard now holds is not sent back.
    EXPECT_EQ(siguiente(h.salida, 1s), std::nullopt);
}

// The session's input waits on `escrito`: it is told only once the clipboard
// holds the text, and told false when the write failed.
TEST(Portapapeles, AvisaCuandoElTextoDelParQuedoEscrito) {
    Runtime rt{1};
    PortapapelesFalso f;
    f.demora = 100ms;
    Hilo h(f);
    auto resultado = [&](std::string texto) {
        auto canal = una_vez<bool>();
        EXPECT_TRUE(h.enviar(std::move(texto), std::move(canal.first)));
        auto r = boost::asio::co_spawn(rt.ejecutor(), canal.second.recibir(), boost::asio::use_future);
        EXPECT_EQ(r.wait_for(10s), std::future_status::ready);
        // What a paste would read at that moment.
        return std::make_pair(r.get(), f.leer());
    };
    using Visto = std::pair<std::optional<bool>, std::optional<std::string>>;
    EXPECT_EQ(resultado("pegar esto"), Visto(true, "pegar esto"));
    f.fallar = true;
    EXPECT_EQ(resultado("no cabe"), Visto(false, "pegar esto"));
}

// ---- Real X11 with xclip ------------------------------------------------------

std::string xclip_o(const std::string& extra = "") {
    std::string s;
    FILE* f = popen(("xclip -selection clipboard -o " + extra + " 2>/dev/null").c_str(), "r");
    if (!f) return s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    pclose(f);
    return s;
}

// xclip owning the clipboard in the foreground with the bytes of a file.
class Xclip {
public:
    Xclip(const std::string& datos, const std::string& tipo = "") {
        archivo_ = std::filesystem::temp_directory_path() /
                   ("brinvel-xclip-" + std::to_string(getpid()) + "-" + std::to_string(++contador_));
        std::ofstream(archivo_, std::ios::binary) << datos;
        std::vector<std::string> orden = {"xclip", "-selection", "clipboard", "-quiet", "-i", archivo_.string()};
        if (!tipo.empty()) orden.insert(orden.end(), {"-t", tipo});
        p_ = prueba::lanzar_orden(orden);
    }
    ~Xclip() {
        if (p_.pid > 0) {
            kill(p_.pid, SIGTERM);
            prueba::esperar_fin(p_.pid, 10s);
        }
        if (p_.errores >= 0) close(p_.errores);
        std::filesystem::remove(archivo_);
    }

private:
    static inline int contador_ = 0;
    prueba::Proceso p_;
    std::filesystem::path archivo_;
};

class PortapapelesX11 : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIERE_XVFB(x);
        ASSERT_TRUE(prueba::en_path("xclip")) << "xclip no está instalado";
    }
    // xclip has taken the clipboard once the service reads its text.
    void copiar_y_esperar(std::unique_ptr<Xclip>& xc, const std::string& datos, const std::string& tipo = "") {
        xc.reset();
        xc = std::make_unique<Xclip>(datos, tipo);
    }
    prueba::ServidorX x;
    ServicioPortapapeles& servicio = portapapeles_del_sistema();
};

TEST_F(PortapapelesX11, DelParAlSistemaTambienGrandeYTrasLaSesion) {
    {
        Hilo h(servicio);
        h.enviar("hola\r\n«mundo» ñ 😀");
        EXPECT_TRUE(esperar([] { return xclip_o() == "hola\r\n«mundo» ñ 😀"; }));
        std::string grande(4 << 20, 'x');
        for (size_t i = 0; i < grande.size(); i += 997) grande[i] = char('a' + i % 26);
        h.enviar(grande);
        EXPECT_TRUE(esperar([&] { return xclip_o() == grande; }));
        h.enviar("al final");
        EXPECT_TRUE(esperar([] { return xclip_o() == "al final"; }));
        // No echo: nothing goes back but, at most once, the first text with LF
        // (a text with CR LF bounces back once when a poll falls before the
        // next text is written, which a slow xclip makes likely), and then two
        // seconds of polls send nothing.
        std::vector<std::string> vueltas;
        while (auto m = siguiente(h.salida, 2s)) vueltas.push_back(*m);
        EXPECT_LE(vueltas.size(), 1u);
        for (const auto& v : vueltas) EXPECT_EQ(v, "hola\n«mundo» ñ 😀");
    }
    // The thread has ended; the text stays pasteable.
    EXPECT_EQ(xclip_o(), "al final");
    EXPECT_EQ(xclip_o("-t STRING"), "al final");
}

TEST_F(PortapapelesX11, DelSistemaAlPar) {
    Hilo h(servicio);
    std::unique_ptr<Xclip> xc;
    copiar_y_esperar(xc, "linea 1\r\nlinea 2");
    EXPECT_EQ(siguiente(h.salida, 10s), "linea 1\nlinea 2");
    // The same text copied again, and a picture: nothing goes.
    copiar_y_esperar(xc, "linea 1\r\nlinea 2");
    copiar_y_esperar(xc, "\x89PNG\r\n\x1a\n", "image/png");
    EXPECT_EQ(siguiente(h.salida, 1500ms), std::nullopt);

    // Above the limit: cut at a character boundary, sent once.
    std::string largo = std::string(LIMITE_PORTAPAPELES - 1, 'a') + "\xC3\xB1";
    largo.resize(5'000'000, 'b');
    copiar_y_esperar(xc, largo);
    auto r = siguiente(h.salida, 20s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), LIMITE_PORTAPAPELES - 1);
    EXPECT_EQ(siguiente(h.salida, 1500ms), std::nullopt);

    // Invalid UTF-8 from another program arrives repaired and still decodes.
    copiar_y_esperar(xc,
                     "a\xFF"
                     "b\xC3",
                     "UTF8_STRING");
    r = siguiente(h.salida, 10s);
    EXPECT_EQ(r,
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    std::vector<uint8_t> cuerpo;
    codificar_en(cuerpo, Mensaje{Portapapeles{r.value_or("")}});
    EXPECT_TRUE(decodificar<Mensaje>(cuerpo));
}

TEST_F(PortapapelesX11, DosHilosCompartenElServicio) {
    Hilo entrante(servicio), saliente(servicio);
    std::unique_ptr<Xclip> xc;
    copiar_y_esperar(xc, "para los dos");
    EXPECT_EQ(siguiente(entrante.salida, 10s), "para los dos");
    EXPECT_EQ(siguiente(saliente.salida, 10s), "para los dos");
    // One side writes the peer's text: the other sends it on once, the writer does not.
    entrante.enviar("del técnico");
    EXPECT_EQ(siguiente(saliente.salida, 10s), "del técnico");
    EXPECT_EQ(siguiente(entrante.salida, 1s), std::nullopt);
    EXPECT_EQ(xclip_o(), "del técnico");
}

}  // namespace
}  // namespace brinvel

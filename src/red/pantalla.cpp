#include "red/pantalla.hpp"

#include "asincronia/bloqueante.hpp"
#include "asincronia/cola.hpp"
#include "asincronia/runtime.hpp"
#include "asincronia/tarea.hpp"
#include "captura/captura.hpp"
#include "captura/mosaicos.hpp"
#include "proto/marco.hpp"
#include "red/archivos.hpp"

#include <boost/asio/this_coro.hpp>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <thread>

namespace brinvel {

namespace asio = boost::asio;

namespace {

// The stream's end is told on stderr, as every thread of the session does.
Error avisar_fin(Error e) {
    std::fprintf(stderr, "pantalla: %s\n", e.mostrar().c_str());
    return e;
}

// The viewer's reason to stop reading a screen stream.
void rechazado(const Error& e) { avisar_fin(e.contexto("se dejó de recibir la pantalla")); }

// A frame of this many tiles or fewer (a caret, a button) decodes in less
// time than handing it to another thread and back costs: it is decoded here.
constexpr size_t MOSAICOS_DECODIFICADOS_AQUI = 4;

uint64_t celdas_de(uint32_t lado) { return (uint64_t{lado} + LADO_MOSAICO - 1) / LADO_MOSAICO; }

// The decoded tiles that fit inside ancho × alto, in order, sharing the
// update's memory.
MosaicosDecodificados que_caben(MosaicosDecodificados m, uint32_t ancho, uint32_t alto) {
    auto fuera = [&](const MosaicoDecodificado& t) {
        return uint64_t{t.x} + t.ancho > ancho || uint64_t{t.y} + t.alto > alto;
    };
    std::erase_if(m.mosaicos, fuera);
    return m;
}

}  // namespace

bool cuadro_admisible(uint32_t ancho, uint32_t alto, size_t mosaicos, int lado_maximo) {
    const uint64_t tope = std::max<uint64_t>(uint64_t(std::max(lado_maximo, 0)), LADO_MINIMO_PERMITIDO);
    if (ancho > tope || alto > tope) return false;
    // An honest update never sends one cell twice.
    return mosaicos <= celdas_de(ancho) * celdas_de(alto);
}

bool cabe_en_pantallas(uint32_t ancho, uint32_t alto, const std::vector<Pantalla>& pantallas) {
    uint64_t w = 0, h = 0;
    for (const auto& p : pantallas) {
        w = std::max<uint64_t>(w, p.ancho);
        h = std::max<uint64_t>(h, p.alto);
    }
    return ancho <= w * ESCALA_MAXIMA_PANTALLA && alto <= h * ESCALA_MAXIMA_PANTALLA;
}

asio::awaitable<Resultado<void>> enviar_pantalla(std::shared_ptr<nodo::Conexion> conexion,
                                                 std::shared_ptr<std::atomic<bool>> detener,
                                                 std::shared_ptr<std::atomic<size_t>> indice_pantalla,
                                                 std::shared_ptr<std::atomic<uint32_t>> ancho_maximo,
                                                 uint32_t textura_maxima, FabricaPantallas fabrica) {
    auto abierto = co_await conexion->abrir_uni();
    if (!abierto) co_return avisar_fin(std::move(abierto).error().contexto("no se pudo abrir el flujo de pantalla"));
    nodo::Envio flujo = std::move(*abierto);
    const std::array<uint8_t, 1> tipo{FLUJO_PANTALLA};
    auto escrito = co_await flujo->escribir_todo(tipo);
    if (!escrito) co_return avisar_fin(std::move(escrito).error().contexto("no se pudo escribir el flujo de pantalla"));

    auto [emisor, receptor] = cola<CuadroPantalla>(1);
    ParametrosCaptura p{std::move(detener), std::move(indice_pantalla), std::move(ancho_maximo), std::move(emisor),
                        textura_maxima};
    try {
        std::thread hilo([p = std::move(p), fabrica = std::move(fabrica)]() mutable {
            pthread_setname_np(pthread_self(), "captura");
            // Made here: the X11 service binds to this thread's connection.
            auto pantallas = fabrica();
            RelojSistema reloj;
            bucle_captura(std::move(p), *pantallas, reloj);
        });
        hilo.detach();
    } catch (const std::system_error& e) {
        co_return avisar_fin(Error(e.what()).contexto("no se pudo iniciar el hilo de captura"));
    }

    for (;;) {
        std::optional<CuadroPantalla> cuadro = co_await receptor.recibir();
        if (!cuadro) co_return Resultado<void>{};  // the capture thread ended
        auto r = co_await escribir_mensaje(*flujo, *cuadro);
        if (!r) co_return avisar_fin(std::move(r).error().contexto("no se pudo enviar la pantalla"));
    }
}

asio::awaitable<void> aceptar_flujos(std::shared_ptr<nodo::Conexion> conexion, Compartido compartido) {
    auto ejecutor = co_await asio::this_coro::executor;
    for (;;) {
        auto aceptado = co_await conexion->aceptar_uni();
        if (!aceptado) co_return;  // the connection closed
        nodo::Recepcion flujo = std::move(*aceptado);
        std::array<uint8_t, 1> tipo{};
        auto leido = co_await flujo->leer_exacto(tipo);
        if (!leido) continue;
        if (tipo[0] == FLUJO_PANTALLA) {
            lanzar(ejecutor, recibir_pantalla(std::move(flujo), compartido));
        } else if (tipo[0] == FLUJO_ARCHIVO) {
            // The helped computer never sends files: nothing is read or kept.
            flujo->detener(0);
        }
        // Any other kind: the stream is dropped.
    }
}

asio::awaitable<void> recibir_pantalla(nodo::Recepcion flujo, Compartido compartido) {
    Runtime* runtime = Runtime::actual();
    if (!runtime) co_return;
    const int lado_maximo = compartido.contexto ? compartido.contexto->lado_maximo_textura() : 0;
    LectorMarcos lector(*flujo);
    for (;;) {
        auto cuerpo = co_await lector.leer();
        if (!cuerpo) {
            // A stream that ends between frames is the session ending.
            if (!entre_marcos(cuerpo.error())) rechazado(cuerpo.error());
            co_return;
        }
        // A size beyond this side's textures or the announced displays would
        // only make memory and textures of the peer's choosing: it is refused
        // before the tiles are decoded.
        auto tamano = decodificar<TamanoCuadro>(*cuerpo);
        if (!tamano) co_return rechazado(tamano.error());
        auto pantallas = con_estado(compartido, [](Estado& e) { return e.pantallas_remotas; });
        if (!cuadro_admisible(tamano->ancho, tamano->alto, 0, lado_maximo) ||
            !cabe_en_pantallas(tamano->ancho, tamano->alto, pantallas))
            co_return rechazado(Error("tamaño " + std::to_string(tamano->ancho) + "×" +
                                      std::to_string(tamano->alto) + " fuera de lo admitido"));
        auto leido = decodificar<CuadroPantalla>(*cuerpo);
        *cuerpo = {};  // the body goes before the tiles are painted
        if (!leido) co_return rechazado(leido.error());
        CuadroPantalla cuadro = std::move(*leido);
        const uint32_t ancho = cuadro.ancho, alto = cuadro.alto;
        if (!cuadro_admisible(ancho, alto, cuadro.mosaicos.size(), lado_maximo))
            co_return rechazado(Error("más mosaicos que celdas"));

        std::shared_ptr<Lienzo> lienzo = con_estado(compartido, [](Estado& e) { return e.imagen_remota; });
        if (!lienzo) co_return;
        const bool aqui = cuadro.mosaicos.size() <= MOSAICOS_DECODIFICADOS_AQUI;
        auto trabajo = [mosaicos = std::move(cuadro.mosaicos), lienzo, ancho, alto] {
            return pintar_cuadro(mosaicos, *lienzo, ancho, alto);
        };
        Resultado<MosaicosDecodificados> pintado = Error("sin decodificar");
        try {
            if (aqui)
                pintado = trabajo();
            else
                pintado = co_await ejecutar_bloqueante(*runtime, std::move(trabajo));
        } catch (const boost::system::system_error& e) {
            if (e.code() == asio::error::operation_aborted) throw;
            co_return rechazado(Error(e.what()));
        } catch (const std::exception& e) {
            co_return rechazado(Error(e.what()));
        }
        if (!pintado) co_return rechazado(pintado.error());
        MosaicosDecodificados mosaicos = que_caben(std::move(*pintado), ancho, alto);

        std::shared_ptr<TexturaUi> previa;  // released after the lock
        con_estado(compartido, [&](Estado& e) {
            if (compartido.contexto) {
                if (!e.textura_remota || e.ancho_remoto != ancho || e.alto_remoto != alto) {
                    previa = std::move(e.textura_remota);
                    e.textura_remota = compartido.contexto->crear_textura(NOMBRE_TEXTURA_REMOTA, ancho, alto);
                    e.ancho_remoto = ancho;
                    e.alto_remoto = alto;
                }
                if (e.textura_remota) e.textura_remota->actualizar(std::move(mosaicos), lienzo);
            }
            if (cuadro.puntero)
                e.puntero_remoto = std::make_pair(cuadro.puntero->x, cuadro.puntero->y);
            else
                e.puntero_remoto.reset();
        });
        previa.reset();
        compartido.pedir_repintado();
    }
}

}  // namespace brinvel

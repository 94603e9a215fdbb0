#include "red/pantalla.hpp"

#include "asincronia/bloqueante.hpp"
#include "asincronia/cola.hpp"
#include "asincronia/runtime.hpp"
#include "asincronia/tarea.hpp"
#include "captura/captura.hpp"
#include "captura/mosaicos.hpp"
#include "proto/marco.hpp"
#include "red/archivos.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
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

uint32_t lado_pedido(int lado_maximo) {
    return std::min<uint32_t>(static_cast<uint32_t>(std::max(lado_maximo, 0)), LADO_MAXIMO_VISOR);
}

bool cuadro_admisible(uint32_t ancho, uint32_t alto, size_t mosaicos, int lado_maximo) {
    const uint64_t tope = std::max<uint64_t>(lado_pedido(lado_maximo), LADO_MINIMO_PERMITIDO);
    if (ancho > tope || alto > tope) return false;
    if (uint64_t{ancho} * alto > PIXELES_MAXIMOS_VISOR) return false;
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

asio::awaitable<Resultado<void>> enviar_pantalla(std::shared_ptr<nodo::Conexion> conexion, CeldasCaptura celdas,
                                                 uint32_t textura_maxima, FabricaPantallas fabrica) {
    auto abierto = co_await conexion->abrir_uni();
    if (!abierto) co_return avisar_fin(std::move(abierto).error().contexto("no se pudo abrir el flujo de pantalla"));
    nodo::Envio flujo = std::move(*abierto);
    const std::array<uint8_t, 1> tipo{FLUJO_PANTALLA};
    auto escrito = co_await flujo->escribir_todo(tipo);
    if (!escrito) co_return avisar_fin(std::move(escrito).error().contexto("no se pudo escribir el flujo de pantalla"));

    auto [emisor, receptor] = cola<CuadroPantalla>(1);
    ParametrosCaptura p{std::move(celdas), std::move(emisor), textura_maxima};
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

namespace {

// Why a screen update is refused from its size alone.
Resultado<void> revisar_tamano(uint32_t ancho, uint32_t alto, int lado_maximo, const Compartido& compartido) {
    // Beyond this side's own limits the update would only make memory and
    // textures of the peer's choosing; a size no announced display gives is
    // a lie as well.
    auto pantallas = con_estado(compartido, [](Estado& e) { return e.vista.pantallas_remotas; });
    if (cuadro_admisible(ancho, alto, 0, lado_maximo) && cabe_en_pantallas(ancho, alto, pantallas)) return {};
    return Error("tamaño " + std::to_string(ancho) + "×" + std::to_string(alto) + " fuera de lo admitido");
}

// The stream that replaces the one being read, if any: the newest of those
// waiting (the older ones are dropped, which stops them).
nodo::Recepcion la_mas_nueva(nodo::Recepcion f, ReceptorCola<nodo::Recepcion>& flujos) {
    while (auto otra = flujos.intentar_recibir()) f = std::move(*otra);
    return f;
}

// Applies the updates of one screen stream until it ends, brings a frame that
// cannot be used, or `relevo` brings a newer stream, which is returned. Only
// the read of a frame gives way to a newer stream: a decoding job started is
// always waited for, so one viewer never decodes two frames at once.
asio::awaitable<std::optional<nodo::Recepcion>> pintar_flujo(nodo::Recepcion flujo, Compartido compartido,
                                                             ReceptorCola<nodo::Recepcion>* relevo) {
    Runtime* runtime = Runtime::actual();
    if (!runtime) co_return std::nullopt;
    const int lado_maximo = compartido.contexto ? compartido.contexto->lado_maximo_textura() : 0;
    LectorMarcos lector(*flujo);
    RevisionPrincipio revisar = [&](std::span<const uint8_t> principio) -> Resultado<void> {
        auto tamano = decodificar<TamanoCuadro>(principio);
        if (!tamano) return tamano.error();
        return revisar_tamano(tamano->ancho, tamano->alto, lado_maximo, compartido);
    };
    for (;;) {
        Resultado<std::vector<uint8_t>> cuerpo = Error("sin leer");
        if (relevo) {
            using namespace asio::experimental::awaitable_operators;
            // The stream taken lands here, not in the operator's result: a
            // stream handed over just as the read completes would be dropped
            // with the losing branch's value, and the newer stream lost.
            std::optional<std::optional<nodo::Recepcion>> nuevo;
            auto esperar_otro = [&nuevo, relevo]() -> asio::awaitable<void> {
                auto otro = relevo->recibir();
                nuevo = co_await std::move(otro);
            };
            auto leer = lector.leer(PRINCIPIO_CUADRO, revisar);
            auto otro = esperar_otro();
            auto primero = co_await (std::move(leer) || std::move(otro));
            if (nuevo) {
                if (!*nuevo) co_return std::nullopt;  // no more streams can come
                co_return la_mas_nueva(std::move(**nuevo), *relevo);
            }
            cuerpo = std::move(std::get<0>(primero));
        } else {
            auto leer = lector.leer(PRINCIPIO_CUADRO, revisar);
            cuerpo = co_await std::move(leer);
        }
        if (!cuerpo) {
            // A stream that ends between frames is the session ending.
            if (!entre_marcos(cuerpo.error())) rechazado(cuerpo.error());
            co_return std::nullopt;
        }
        auto leido = decodificar<CuadroPantalla>(*cuerpo);
        *cuerpo = {};  // the body goes before the tiles are painted
        if (!leido) {
            rechazado(leido.error());
            co_return std::nullopt;
        }
        CuadroPantalla cuadro = std::move(*leido);
        const uint32_t ancho = cuadro.ancho, alto = cuadro.alto;
        if (!cuadro_admisible(ancho, alto, cuadro.mosaicos.size(), lado_maximo)) {
            rechazado(Error("más mosaicos que celdas"));
            co_return std::nullopt;
        }

        std::shared_ptr<Lienzo> lienzo = con_estado(compartido, [](Estado& e) { return e.vista.imagen_remota; });
        if (!lienzo) co_return std::nullopt;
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
            rechazado(Error(e.what()));
            co_return std::nullopt;
        } catch (const std::exception& e) {
            rechazado(Error(e.what()));
            co_return std::nullopt;
        }
        if (!pintado) {
            rechazado(pintado.error());
            co_return std::nullopt;
        }
        MosaicosDecodificados mosaicos = que_caben(std::move(*pintado), ancho, alto);

        std::shared_ptr<TexturaUi> previa;  // released after the lock
        con_estado(compartido, [&](Estado& e) {
            if (compartido.contexto) {
                if (!e.vista.textura_remota || e.vista.ancho_remoto != ancho || e.vista.alto_remoto != alto) {
                    previa = std::move(e.vista.textura_remota);
                    e.vista.textura_remota = compartido.contexto->crear_textura(NOMBRE_TEXTURA_REMOTA, ancho, alto);
                    e.vista.ancho_remoto = ancho;
                    e.vista.alto_remoto = alto;
                }
                if (e.vista.textura_remota) e.vista.textura_remota->actualizar(std::move(mosaicos), lienzo);
            }
            if (cuadro.puntero)
                e.vista.puntero_remoto = std::make_pair(cuadro.puntero->x, cuadro.puntero->y);
            else
                e.vista.puntero_remoto.reset();
        });
        previa.reset();
        compartido.pedir_repintado();
    }
}

// The one reader of a session's screen streams, until no more can come.
asio::awaitable<void> ver_pantallas(ReceptorCola<nodo::Recepcion> flujos, Compartido compartido) {
    std::optional<nodo::Recepcion> flujo = co_await flujos.recibir();
    while (flujo) {
        auto pintar = pintar_flujo(la_mas_nueva(std::move(*flujo), flujos), compartido, &flujos);
        flujo = co_await std::move(pintar);
        if (!flujo) flujo = co_await flujos.recibir();
    }
}

}  // namespace

asio::awaitable<void> aceptar_flujos(std::shared_ptr<nodo::Conexion> conexion, Compartido compartido) {
    auto ejecutor = co_await asio::this_coro::executor;
    // The reader starts with the first screen stream and ends once this task
    // has gone and the streams it was given.
    std::optional<EmisorCola<nodo::Recepcion>> pantallas;
    for (;;) {
        auto aceptado = co_await conexion->aceptar_uni();
        if (!aceptado) co_return;  // the connection closed
        nodo::Recepcion flujo = std::move(*aceptado);
        std::array<uint8_t, 1> tipo{};
        auto leido = co_await flujo->leer_exacto(tipo);
        if (!leido) continue;
        if (tipo[0] == FLUJO_PANTALLA) {
            if (!pantallas) {
                auto [emisor, receptor] = cola<nodo::Recepcion>();
                lanzar(ejecutor, ver_pantallas(std::move(receptor), compartido));
                pantallas = std::move(emisor);
            }
            pantallas->enviar(std::move(flujo));
        } else if (tipo[0] == FLUJO_ARCHIVO) {
            // The helped computer never sends files: nothing is read or kept.
            flujo->detener(0);
        }
        // Any other kind: the stream is dropped.
    }
}

asio::awaitable<void> recibir_pantalla_para_pruebas(nodo::Recepcion flujo, Compartido compartido) {
    auto pintar = pintar_flujo(std::move(flujo), std::move(compartido), nullptr);
    co_await std::move(pintar);
}

}  // namespace brinvel

#include "voz/voz.hpp"

#include "asincronia/tarea.hpp"
#include "nodo/nodo.hpp"
#include "voz/datagramas.hpp"

#include <boost/asio/post.hpp>

#include <cstdio>
#include <pthread.h>
#include <stdexcept>
#include <thread>

namespace brinvel {

namespace {

void informar(const char* quien, const std::string& mensaje) {
    std::fprintf(stderr, "%s: %s\n", quien, mensaje.c_str());
}

Error formato_no_soportado(FormatoMuestra f) {
    return Error("formato de audio no soportado: " + std::string(nombre_formato(f)));
}

template <class S>
DatosAudio datos_bocinas(std::shared_ptr<SalidaBocinas> s) {
    return [s](void* p, size_t cuadros) { llenar_bocinas(*s, static_cast<S*>(p), cuadros * s->canales); };
}

template <class S>
DatosAudio datos_microfono(std::shared_ptr<EntradaMicrofono> e) {
    return [e](void* p, size_t cuadros) { captar_microfono(*e, static_cast<const S*>(p), cuadros * e->canales); };
}

// The callback member for `f`, or nothing for a format the voice does not take.
template <class Estado, template <class> class Hacer>
std::optional<DatosAudio> segun_formato(FormatoMuestra f, std::shared_ptr<Estado> e) {
    switch (f) {
        case FormatoMuestra::i16:
            return Hacer<int16_t>::hacer(std::move(e));
        case FormatoMuestra::i32:
            return Hacer<int32_t>::hacer(std::move(e));
        case FormatoMuestra::u16:
            return Hacer<uint16_t>::hacer(std::move(e));
        case FormatoMuestra::f32:
            return Hacer<float>::hacer(std::move(e));
        case FormatoMuestra::f64:
            return Hacer<double>::hacer(std::move(e));
        default:
            return std::nullopt;
    }
}

template <class S>
struct HacerBocinas {
    static DatosAudio hacer(std::shared_ptr<SalidaBocinas> s) { return datos_bocinas<S>(std::move(s)); }
};
template <class S>
struct HacerMicrofono {
    static DatosAudio hacer(std::shared_ptr<EntradaMicrofono> e) { return datos_microfono<S>(std::move(e)); }
};

}  // namespace

Resultado<std::unique_ptr<FlujoAudio>> abrir_bocinas(CapaAudio& audio, const DispositivoAudio& dispositivo,
                                                     ColaReproduccion cola) {
    auto c = audio.configuracion_salida(dispositivo);
    if (!c) return c.error();
    auto s = std::make_shared<SalidaBocinas>();
    s->cola = std::move(cola);
    s->canales = c->canales ? c->canales : 1;
    s->paso = paso_de(c->tasa);
    auto datos = segun_formato<SalidaBocinas, HacerBocinas>(c->formato, s);
    if (!datos) return formato_no_soportado(c->formato);
    return audio.abrir_salida(dispositivo, *c, std::move(*datos), [](const std::string& e) { informar("bocinas", e); });
}

Resultado<std::unique_ptr<FlujoAudio>> abrir_microfono(CapaAudio& audio, const DispositivoAudio& dispositivo,
                                                       EmisorCola<BloqueMicrofono> envio,
                                                       std::shared_ptr<std::atomic<uint32_t>> nivel,
                                                       std::shared_ptr<const std::atomic<bool>> cerrado) {
    auto c = audio.configuracion_entrada(dispositivo);
    if (!c) return c.error();
    auto e = std::make_shared<EntradaMicrofono>();
    e->nivel = std::move(nivel);
    e->envio = std::move(envio);
    e->cerrado = std::move(cerrado);
    e->canales = c->canales ? c->canales : 1;
    e->paso = paso_de(c->tasa);
    auto datos = segun_formato<EntradaMicrofono, HacerMicrofono>(c->formato, e);
    if (!datos) return formato_no_soportado(c->formato);
    return audio.abrir_entrada(dispositivo, *c, std::move(*datos),
                               [](const std::string& e) { informar("micrófono", e); });
}

namespace {

// A microphone stream and the flag its blocks carry.
struct MicrofonoAbierto {
    std::unique_ptr<FlujoAudio> flujo;
    std::shared_ptr<std::atomic<bool>> cerrado;

    // Releases the stream (no callback runs afterwards), then marks what it
    // left in the queue.
    void cerrar() {
        flujo.reset();
        if (cerrado) cerrado->store(true);
        cerrado.reset();
    }
    ~MicrofonoAbierto() { cerrar(); }
};

}  // namespace

void hilo_voz(ReceptorCola<bool> ordenes, ColaReproduccion cola, EmisorCola<BloqueMicrofono> envio,
              std::shared_ptr<std::atomic<uint32_t>> nivel_microfono, std::shared_ptr<std::atomic<bool>> abierto,
              std::shared_ptr<CapaAudio> audio, AvisoMicrofono aviso) {
    std::unique_ptr<FlujoAudio> bocinas;
    if (auto salida = audio->salida_predeterminada(); !salida) {
        informar("bocinas", salida.error().mostrar());
    } else if (*salida) {
        auto b = abrir_bocinas(*audio, **salida, std::move(cola));
        if (b)
            bocinas = std::move(*b);
        else
            informar("bocinas", b.error().mostrar());
    }
    cola.reset();  // without speakers nothing here needs the queue

    // A microphone that did not open must not look open on the toolbar.
    auto no_abrio = [&](const std::string& motivo) {
        abierto->store(false);
        if (aviso) aviso(motivo);
    };
    MicrofonoAbierto microfono;
    while (auto orden = ordenes.recibir_bloqueando()) {
        if (*orden) {
            if (microfono.flujo) continue;
            auto entrada = audio->entrada_predeterminada();
            if (!entrada) {
                informar("micrófono", entrada.error().mostrar());
                no_abrio(entrada.error().mostrar());
                continue;
            }
            if (!*entrada) {
                no_abrio("no hay micrófono");
                continue;
            }
            auto cerrado = std::make_shared<std::atomic<bool>>(false);
            auto m = abrir_microfono(*audio, **entrada, envio, nivel_microfono, cerrado);
            if (m) {
                microfono.flujo = std::move(*m);
                microfono.cerrado = std::move(cerrado);
            } else {
                informar("micrófono", m.error().mostrar());
                no_abrio(m.error().mostrar());
            }
        } else {
            microfono.cerrar();
            nivel_microfono->store(0);
        }
    }
    microfono.cerrar();
    bocinas.reset();
}

Voz iniciar_voz(std::shared_ptr<nodo::Conexion> conexion, std::shared_ptr<CapaAudio> audio, Compartido compartido,
                boost::asio::any_io_executor ejecutor) {
    Voz voz;
    auto cola = std::make_shared<Reproduccion>();
    auto [microfono, ordenes] = brinvel::cola<bool>();
    auto [envio, bloques] = brinvel::cola<BloqueMicrofono>();

    // The thread never takes Estado: the notice goes through the runtime.
    AvisoMicrofono aviso = [compartido = std::move(compartido), ejecutor](const std::string& motivo) {
        boost::asio::post(ejecutor, [compartido, texto = "No se pudo abrir el micrófono: " + motivo] {
            avisar(compartido, texto, false);
        });
    };
    try {
        std::thread hilo(hilo_voz, std::move(ordenes), cola, std::move(envio), voz.nivel_microfono, voz.abierto,
                         std::move(audio), std::move(aviso));
        pthread_setname_np(hilo.native_handle(), "voz");
        hilo.detach();
    } catch (const std::system_error&) {
        throw std::runtime_error("hilo de voz");
    }
    voz.tareas.emplace_back(lanzar(ejecutor, enviar_voz(conexion, std::move(bloques))));
    voz.tareas.emplace_back(lanzar(ejecutor, recibir_voz(conexion, cola, voz.nivel_bocinas)));
    voz.microfono = std::move(microfono);
    return voz;
}

}  // namespace brinvel

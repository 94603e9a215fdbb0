#include "portapapeles/portapapeles.hpp"

#include "base/utf8.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace brinvel {

std::optional<std::string> leer_portapapeles(ServicioPortapapeles& servicio) {
    auto t = servicio.leer();
    if (!t) return std::nullopt;
    std::string r = reparar_utf8(*t);
    std::string sin_cr;
    sin_cr.reserve(r.size());
    for (size_t i = 0; i < r.size(); ++i)
        if (!(r[i] == '\r' && i + 1 < r.size() && r[i + 1] == '\n')) sin_cr += r[i];
    return sin_cr;
}

std::string cortar_utf8(const std::string& texto, size_t limite) {
    if (texto.size() <= limite) return texto;
    size_t corte = limite;
    while (corte > 0 && (static_cast<unsigned char>(texto[corte]) & 0xC0) == 0x80) --corte;
    return texto.substr(0, corte);
}

void hilo_portapapeles(ReceptorCola<TextoDelPar> cola, EmisorCola<Mensaje> salida, ServicioPortapapeles& servicio) {
    // What the clipboard holds at the start is not sent.
    std::string ultimo = leer_portapapeles(servicio).value_or("");
    for (;;) {
        auto del_par = cola.recibir_bloqueando_hasta(std::chrono::steady_clock::now() + INTERVALO_PORTAPAPELES);
        if (del_par) {
            // A peer's text is held to the same limit as one sent to it.
            if (del_par->texto.size() > LIMITE_PORTAPAPELES) {
                del_par->texto = cortar_utf8(del_par->texto, LIMITE_PORTAPAPELES);
                del_par->texto.shrink_to_fit();
            }
            const bool escrito = servicio.escribir(del_par->texto);
            if (escrito) ultimo = std::move(del_par->texto);
            std::move(del_par->escrito).enviar(escrito);
            continue;
        }
        if (cola.agotada()) return;
        auto t = leer_portapapeles(servicio);
        if (!t || t->empty() || *t == ultimo) continue;
        ultimo = *t;
        // The whole text is remembered, so a text above the limit goes once.
        if (!salida.enviar(Portapapeles{cortar_utf8(*t, LIMITE_PORTAPAPELES)})) return;
    }
}

Resultado<EmisorCola<TextoDelPar>> iniciar_portapapeles(EmisorCola<Mensaje> salida) {
    auto [emisor, receptor] = cola<TextoDelPar>();
    try {
        std::thread([r = std::move(receptor), s = std::move(salida)]() mutable {
            pthread_setname_np(pthread_self(), "portapapeles");
            hilo_portapapeles(std::move(r), std::move(s), portapapeles_del_sistema());
        }).detach();
    } catch (const std::system_error& e) {
        return Error(e.what()).contexto("hilo de portapapeles");
    }
    return std::move(emisor);
}

}  // namespace brinvel

#include "voz/datagramas.hpp"

#include "voz/mulaw.hpp"

#include <array>
#include <cstdlib>

namespace brinvel {

boost::asio::awaitable<void> enviar_voz(std::shared_ptr<nodo::Conexion> conexion,
                                        ReceptorCola<BloqueMicrofono> bloques) {
    std::vector<int16_t> pendiente;
    std::array<uint8_t, 1 + MUESTRAS_DATAGRAMA> datagrama;
    datagrama[0] = TIPO_VOZ;
    for (;;) {
        auto bloque = co_await bloques.recibir();
        if (!bloque) co_return;
        // A loaded computer can fall behind its microphone: what waited here
        // when the person closed it is not sent afterwards.
        if (bloque->descartado()) continue;
        pendiente.insert(pendiente.end(), bloque->muestras.begin(), bloque->muestras.end());
        size_t hecho = 0;
        while (pendiente.size() - hecho >= MUESTRAS_DATAGRAMA) {
            for (size_t i = 0; i < MUESTRAS_DATAGRAMA; ++i) datagrama[1 + i] = codificar_mulaw(pendiente[hecho + i]);
            hecho += MUESTRAS_DATAGRAMA;
            (void)conexion->enviar_datagrama(datagrama);  // a lost one is missing audio, nothing more
        }
        pendiente.erase(pendiente.begin(), pendiente.begin() + static_cast<std::ptrdiff_t>(hecho));
    }
}

boost::asio::awaitable<void> recibir_voz(std::shared_ptr<nodo::Conexion> conexion, ColaReproduccion cola,
                                         std::shared_ptr<std::atomic<uint32_t>> nivel_bocinas) {
    std::vector<int16_t> muestras;
    for (;;) {
        auto d = co_await conexion->recibir_datagrama();
        if (!d) co_return;
        if (d->empty() || (*d)[0] != TIPO_VOZ) continue;
        muestras.clear();
        uint32_t pico = 0;
        for (size_t i = 1; i < d->size(); ++i) {
            int16_t s = decodificar_mulaw((*d)[i]);
            muestras.push_back(s);
            pico = std::max(pico, static_cast<uint32_t>(std::abs(static_cast<int32_t>(s))));
        }
        nivel_bocinas->store((pico * 100) >> 15);
        std::lock_guard l(cola->cerrojo);
        auto& q = cola->muestras;
        q.insert(q.end(), muestras.begin(), muestras.end());
        while (q.size() > LIMITE_COLA) q.pop_front();
    }
}

}  // namespace brinvel

#include "red/intentos.hpp"

#include "base/texto.hpp"
#include "directorio/codigos.hpp"
#include "nodo/nodo.hpp"

#include <sodium.h>

#include <algorithm>

namespace brinvel {

namespace {

bool bloqueado(const Intentos& r, Instante ahora) { return r.bloqueado_hasta && *r.bloqueado_hasta > ahora; }

}  // namespace

std::optional<uint64_t> minutos_bloqueo(const MapaIntentos& mapa, const std::vector<std::string>& identidades,
                                        Instante ahora) {
    std::optional<std::chrono::seconds> mayor;
    for (const auto& id : identidades) {
        auto it = mapa.find(id);
        if (it == mapa.end() || !bloqueado(it->second, ahora)) continue;
        // Fractions of a second are dropped before rounding up to minutes.
        auto resto = std::chrono::duration_cast<std::chrono::seconds>(*it->second.bloqueado_hasta - ahora);
        if (!mayor || resto > *mayor) mayor = resto;
    }
    if (!mayor) return std::nullopt;
    return (static_cast<uint64_t>(mayor->count()) + 59) / 60;
}

void podar_intentos(MapaIntentos& mapa, Instante ahora) {
    if (mapa.size() <= MAXIMO_REGISTROS_INTENTOS) return;
    std::erase_if(mapa, [&](const auto& par) {
        const Intentos& r = par.second;
        if (bloqueado(r, ahora)) return false;
        return !r.ultimo_fallo || ahora - *r.ultimo_fallo >= VIGENCIA_FALLO;
    });
}

std::optional<std::chrono::seconds> registrar_clave_incorrecta(MapaIntentos& mapa,
                                                               const std::vector<std::string>& identidades,
                                                               Instante ahora) {
    podar_intentos(mapa, ahora);
    std::optional<std::chrono::seconds> mayor;
    for (const auto& id : identidades) {
        Intentos& r = mapa[id];
        r.ultimo_fallo = ahora;
        r.fallos += 1;
        if (r.fallos <= FALLOS_TOLERADOS) continue;
        r.fallos = 0;
        r.nivel += 1;
        auto duracion = BLOQUEO_POR_NIVEL * r.nivel;
        r.bloqueado_hasta = ahora + duracion;
        if (!mayor || duracion > *mayor) mayor = duracion;
    }
    return mayor;
}

bool contar_fallo_de_clave(FallosDeClave& f, const std::optional<Instante>& creada) {
    if (f.clave_creada != creada) {
        f.clave_creada = creada;
        f.fallos = 0;
    }
    f.fallos += 1;
    if (f.fallos < FALLOS_PARA_CAMBIAR_CLAVE) return false;
    f.fallos = 0;
    return true;
}

Instante turno_de_respuesta(Instante& siguiente, Instante ahora, std::chrono::milliseconds espera,
                            std::chrono::milliseconds intervalo) {
    auto turno = std::max(ahora + espera, siguiente + intervalo);
    turno = std::min(turno, ahora + std::chrono::duration_cast<Instante::duration>(ESPERA_MAXIMA_RESPUESTA));
    siguiente = std::max(siguiente, turno);
    return turno;
}

std::optional<BloqueosATener> contar_bloqueo(AvisosBloqueo& a, Instante ahora, uint64_t minutos,
                                             std::chrono::milliseconds intervalo) {
    a.callados += 1;
    a.minutos_callados = std::max(a.minutos_callados, minutos);
    if (a.resumen_pendiente || (a.ultimo && ahora - *a.ultimo < intervalo)) {
        a.resumen_pendiente = true;
        return std::nullopt;
    }
    return bloqueos_callados(a, ahora);
}

BloqueosATener bloqueos_callados(AvisosBloqueo& a, Instante ahora) {
    BloqueosATener r{a.callados, a.minutos_callados};
    a.callados = 0;
    a.minutos_callados = 0;
    a.resumen_pendiente = false;
    a.ultimo = ahora;
    return r;
}

bool comparar_clave(std::string_view guardada, std::string_view tecleada) {
    auto t = recortar(tecleada);
    if (t.size() != guardada.size()) return false;
    if (t.empty()) return true;
    return sodium_memcmp(t.data(), guardada.data(), t.size()) == 0;
}

std::vector<std::string> identidades(const LlavePublica& llave, const nodo::Caminos& caminos) {
    std::vector<std::string> ids{"llave:" + a_hex(llave)};
    if (caminos.elegido && caminos.elegido->directo && caminos.elegido->ip) {
        auto ip = *caminos.elegido->ip;
        if (ip.is_v6() && ip.to_v6().is_v4_mapped())
            ip = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, ip.to_v6());
        ids.push_back("ip:" + ip.to_string());
    }
    return ids;
}

}  // namespace brinvel

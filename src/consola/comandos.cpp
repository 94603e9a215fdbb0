#include "consola/comandos.hpp"

#include "asincronia/limite.hpp"

#include <atomic>
#include <utility>

namespace brinvel {

namespace {

std::atomic<uint32_t> siguiente_id_comando{1};

}  // namespace

std::string recortar_salida(std::string texto) {
    if (texto.size() <= MAXIMO_SALIDA_RECIBIDA) return texto;
    const size_t total = texto.size();
    size_t corte = MAXIMO_SALIDA_RECIBIDA;
    while (corte > 0 && (static_cast<unsigned char>(texto[corte]) & 0xC0) == 0x80) --corte;
    texto.resize(corte);
    texto += "\n[… salida recortada: " + std::to_string(total) + " bytes en total]";
    return texto;
}

boost::asio::awaitable<ResultadoComando> pedir_comando(Compartido compartido, std::string comando,
                                                       std::optional<uint64_t> corrida,
                                                       std::chrono::milliseconds espera) {
    auto [emisor, receptor] = una_vez<ResultadoComando>();
    std::optional<std::string_view> sin_enviar;
    con_estado(compartido, [&](Estado& e) {
        if (!e.sesiones.sesion_saliente) {
            sin_enviar = SIN_SESION;
            return;
        }
        if (corrida && e.asistente.corrida_asistente != *corrida) {
            sin_enviar = DETENIDO;
            return;
        }
        const uint32_t id = siguiente_id_comando.fetch_add(1);
        // No share of the map is kept: when the session ends, the map and
        // this sender go with it, and the wait below ends at once.
        {
            auto& pendientes = *e.sesiones.sesion_saliente->comandos_pendientes;
            std::lock_guard l(pendientes.cerrojo);
            pendientes.mapa.insert_or_assign(id, std::move(emisor));
        }
        e.sesiones.sesion_saliente->salida.enviar(Comando{id, std::move(comando)});
    });
    if (sin_enviar) co_return ResultadoComando{std::string(*sin_enviar), std::nullopt};

    auto respuesta = co_await con_limite(espera, receptor.recibir());
    if (!respuesta || !*respuesta) co_return ResultadoComando{std::string(SIN_RESPUESTA), std::nullopt};
    ResultadoComando r = std::move(**respuesta);
    r.texto = recortar_salida(std::move(r.texto));
    co_return r;
}

std::string resumen_salida(std::string_view salida) {
    std::string r;
    int lineas = 0;
    size_t i = 0;
    while (i < salida.size() && lineas < 3) {
        size_t fin = salida.find('\n', i);
        std::string_view linea = salida.substr(i, fin == std::string_view::npos ? std::string_view::npos : fin - i);
        if (fin == std::string_view::npos && linea.empty()) break;
        if (fin != std::string_view::npos && linea.ends_with('\r')) linea.remove_suffix(1);
        if (lineas > 0) r += " / ";
        r += linea;
        ++lineas;
        if (fin == std::string_view::npos) break;
        i = fin + 1;
    }
    return r.empty() ? "(sin salida)" : r;
}

EntradaConsola::Paso* buscar_paso(Estado& e, uint64_t id) {
    for (auto it = e.asistente.consola.rbegin(); it != e.asistente.consola.rend(); ++it)
        if (auto* p = std::get_if<EntradaConsola::Paso>(&it->valor); p && p->id == id) return p;
    return nullptr;
}

boost::asio::awaitable<void> correr_comando_manual(std::string comando, Compartido compartido, uint64_t id,
                                                   std::chrono::milliseconds espera) {
    ResultadoComando r = co_await pedir_comando(compartido, comando, std::nullopt, espera);
    std::string linea = comando + " → " + resumen_salida(r.texto);
    modificar(compartido, [&](Estado& e) {
        e.asistente.comandos_manuales.push_back(std::move(linea));
        if (auto* p = buscar_paso(e, id)) {
            p->estado = EstadoPaso::Terminado;
            p->salida = std::move(r.texto);
            p->codigo = r.codigo;
        }
    });
}

}  // namespace brinvel

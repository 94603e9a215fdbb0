// The helped computer as the technician's side sees it, for assistant tests:
// an outgoing session whose queue a task reads, answering each Comando the
// way the session loop delivers RespuestaComando (Estado, then the session's
// map of pending commands, sender taken, both released, then sent).
#pragma once

#include "asincronia/cola.hpp"
#include "asincronia/tarea.hpp"
#include "estado/estado.hpp"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace prueba {

inline void entregar_respuesta(const brinvel::Compartido& c, brinvel::RespuestaComando r) {
    brinvel::EmisorUnico<brinvel::ResultadoComando> emisor;
    bool hay = false;
    brinvel::con_estado(c, [&](brinvel::Estado& e) {
        if (!e.sesiones.sesion_saliente) return;
        auto& p = *e.sesiones.sesion_saliente->comandos_pendientes;
        std::lock_guard l(p.cerrojo);
        auto it = p.mapa.find(r.id);
        if (it == p.mapa.end()) return;
        emisor = std::move(it->second);
        p.mapa.erase(it);
        hay = true;
    });
    if (hay) std::move(emisor).enviar(brinvel::ResultadoComando{std::move(r.texto), r.codigo});
}

class AsistidoFalso {
public:
    // Nothing from `responder` means silence.
    using Responder = std::function<std::optional<brinvel::ResultadoComando>(const std::string&)>;

    AsistidoFalso(boost::asio::any_io_executor ex, brinvel::Compartido c, Responder r, std::string sistema = "linux")
        : compartido_(std::move(c)), responder_(std::move(r)) {
        auto [tx, rx] = brinvel::cola<brinvel::Mensaje>();
        brinvel::Sesion s;
        s.salida = std::move(tx);
        s.sistema = std::move(sistema);
        brinvel::modificar(compartido_, [&](brinvel::Estado& e) { e.sesiones.sesion_saliente = std::move(s); });
        tarea_ = brinvel::TareaPropia(brinvel::lanzar(ex, servir(std::move(rx))));
    }

    std::vector<std::string> recibidos() {
        std::lock_guard l(m_);
        return recibidos_;
    }

private:
    boost::asio::awaitable<void> servir(brinvel::ReceptorCola<brinvel::Mensaje> rx) {
        while (auto m = co_await rx.recibir()) {
            auto* c = std::get_if<brinvel::Comando>(&*m);
            if (!c) continue;
            {
                std::lock_guard l(m_);
                recibidos_.push_back(c->comando);
            }
            if (auto r = responder_(c->comando))
                entregar_respuesta(compartido_, brinvel::RespuestaComando{c->id, std::move(r->texto), r->codigo});
        }
    }

    brinvel::Compartido compartido_;
    Responder responder_;
    std::mutex m_;
    std::vector<std::string> recibidos_;
    brinvel::TareaPropia tarea_;
};

}  // namespace prueba

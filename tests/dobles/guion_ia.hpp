// A scripted language-model provider for assistant tests: replies in order,
// and what each request carried. With no reply left, a request waits until
// its run is stopped.
#pragma once

#include "asistente/registros.hpp"
#include "base/error.hpp"
#include "estado/conversacion.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace prueba {

using brinvel::Conversacion;
using brinvel::PeticionHerramienta;
using brinvel::RespuestaIa;
using brinvel::Resultado;
using json = nlohmann::json;

inline RespuestaIa dice(std::string texto, std::vector<PeticionHerramienta> p = {}) {
    return {std::move(texto), std::move(p)};
}
inline PeticionHerramienta orden(std::string id, std::string comando) {
    return {std::move(id), std::move(comando), "m", false};
}
inline PeticionHerramienta captura(std::string id) { return {std::move(id), "", "ver", true}; }

struct Guion {
    std::mutex m;
    std::deque<std::function<Resultado<RespuestaIa>()>> respuestas;
    std::vector<std::vector<json>> pedidos;

    void agregar(Resultado<RespuestaIa> r) {
        std::lock_guard l(m);
        respuestas.push_back([r] { return r; });
    }
    size_t cuantos() {
        std::lock_guard l(m);
        return pedidos.size();
    }
    std::vector<json> pedido(size_t i) {
        std::lock_guard l(m);
        return pedidos.at(i);
    }
};

inline boost::asio::awaitable<Resultado<RespuestaIa>> responder(std::shared_ptr<Guion> g, Conversacion& c) {
    std::function<Resultado<RespuestaIa>()> r;
    {
        std::lock_guard l(g->m);
        g->pedidos.push_back(c.mensajes);
        if (!g->respuestas.empty()) {
            r = std::move(g->respuestas.front());
            g->respuestas.pop_front();
        }
    }
    if (!r) {
        boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
        co_await t.async_wait(boost::asio::use_awaitable);
    }
    auto v = r();
    if (v) {
        // As the provider code does: the reply joins the conversation.
        c.mensajes.push_back({{"role", "assistant"}, {"content", v->texto}});
    }
    co_return v;
}

}  // namespace prueba

// A technician written by hand, for driving the helped side the way a
// modified program would: dials, greets and keeps the raw connection.
#pragma once

#include "asincronia/limite.hpp"
#include "nodo/nodo.hpp"
#include "proto/marco.hpp"
#include "proto/mensaje.hpp"
#include "red/tiempos.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace prueba {

struct Guion {
    std::shared_ptr<brinvel::nodo::Conexion> conexion;
    brinvel::nodo::FlujoBi bi;
};

inline boost::asio::awaitable<std::shared_ptr<Guion>> marcar_y_saludar(std::shared_ptr<brinvel::nodo::Nodo> n,
                                                                       brinvel::LlavePublica destino,
                                                                       brinvel::Mensaje primero) {
    brinvel::nodo::DireccionNodo d{destino, n->direccion().url_relevo};
    auto marcar = n->marcar(d, std::string(brinvel::ALPN));
    auto c = co_await std::move(marcar);
    if (!c) co_return nullptr;
    auto g = std::make_shared<Guion>();
    g->conexion = *c;
    auto abrir = g->conexion->abrir_bi();
    auto bi = co_await std::move(abrir);
    if (!bi) co_return nullptr;
    g->bi = std::move(*bi);
    auto escribir = brinvel::escribir_mensaje(*g->bi.envio, primero);
    if (!co_await std::move(escribir)) co_return nullptr;
    co_return g;
}

inline boost::asio::awaitable<std::optional<brinvel::Mensaje>> leer_respuesta(std::shared_ptr<Guion> g) {
    auto leer = brinvel::leer_mensaje<brinvel::Mensaje>(*g->bi.recepcion);
    auto r = co_await brinvel::con_limite(std::chrono::seconds(30), std::move(leer));
    if (!r || !*r) co_return std::nullopt;
    co_return std::move(**r);
}

inline brinvel::Saludo saludo(std::string clave, std::string nombre = "Guion") {
    brinvel::Saludo s;
    s.nombre = std::move(nombre);
    s.clave = std::move(clave);
    return s;
}

}  // namespace prueba

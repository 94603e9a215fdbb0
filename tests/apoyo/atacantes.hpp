// What hostile peers do to a helped computer over real endpoints: guess a
// key with one scripted greeting, or hold connections that never greet.
#pragma once

#include "apoyo/dos_equipos.hpp"
#include "asincronia/limite.hpp"
#include "nodo/nodo.hpp"
#include "proto/marco.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace prueba {

// A fresh identity.
inline brinvel::nodo::Secreto secreto_nuevo() {
    auto l = llave_nueva();
    brinvel::nodo::Secreto s;
    std::copy(l.semilla().begin(), l.semilla().end(), s.begin());
    return s;
}

// The text a refused or lost attempt gets when it is worth dialling again:
// the dial failed, or the connection's place went to another peer before it greeted.
inline constexpr std::string_view SIN_CONEXION = "(sin conexión";

// One scripted greeting with `clave` from `n` to `destino`: the refusal's
// text, or in parentheses why there was none.
inline boost::asio::awaitable<std::string> probar_clave_una_vez(std::shared_ptr<brinvel::nodo::Nodo> n,
                                                                brinvel::LlavePublica destino, std::string clave) {
    using namespace brinvel;
    auto marcar = n->marcar(nodo::DireccionNodo{destino, n->direccion().url_relevo}, std::string(ALPN));
    auto c = co_await con_limite(std::chrono::seconds(15), std::move(marcar));
    if (!c) co_return std::string(SIN_CONEXION) + ": a tiempo)";
    if (!*c) co_return std::string(SIN_CONEXION) + ": " + c->error().mostrar() + ")";
    auto conexion = std::move(**c);
    auto sin_lugar = [&] {
        auto cierre = conexion->cierre();
        return cierre && cierre->motivo == nodo::MOTIVO_SIN_LUGAR;
    };
    auto o_bien = [&](std::string texto) { return sin_lugar() ? std::string(SIN_CONEXION) + ": sin lugar)" : texto; };
    auto abrir = conexion->abrir_bi();
    auto bi = co_await std::move(abrir);
    if (!bi) co_return o_bien("(sin flujo)");
    Saludo s;
    s.nombre = "Adivino";
    s.clave = std::move(clave);
    Mensaje m = std::move(s);
    auto escribir = escribir_mensaje(*bi->envio, m);
    if (!co_await std::move(escribir)) co_return o_bien("(sin saludo)");
    auto leer = leer_mensaje<Mensaje>(*bi->recepcion);
    auto r = co_await con_limite(std::chrono::seconds(120), std::move(leer));
    if (!r || !*r) co_return o_bien("(nada)");
    if (auto* d = std::get_if<Despedida>(&**r)) co_return d->texto;
    co_return "(otro mensaje)";
}

// Dials `destino` again and again, keeping every connection it gets without
// ever opening a stream until the other side closes it; `tenidas` counts
// those held. Ends once `fin` is set and the connection it holds, if any, ends.
inline boost::asio::awaitable<void> ocupar_plazas(std::shared_ptr<brinvel::nodo::Nodo> n, brinvel::LlavePublica destino,
                                                  std::shared_ptr<std::atomic<int>> tenidas,
                                                  std::shared_ptr<std::atomic<bool>> fin) {
    using namespace brinvel;
    while (!*fin) {
        auto marcar = n->marcar(nodo::DireccionNodo{destino, n->direccion().url_relevo}, std::string(ALPN));
        auto c = co_await con_limite(std::chrono::seconds(5), std::move(marcar));
        if (!c || !*c) continue;
        ++*tenidas;
        (void)co_await (**c)->cerrada();
        --*tenidas;
    }
}

}  // namespace prueba

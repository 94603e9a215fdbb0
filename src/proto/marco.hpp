// Framing: one record on a stream is a 4-byte little-endian body length, then
// the body in the compact encoding (codificacion.hpp). Frames follow each
// other directly.
//
// Streams are reached through two small interfaces, so that a QUIC stream
// half, a socket (flujo_asio.hpp) or a test fake can carry frames:
// - FlujoLectura::leer_algo reads at least one byte into the span, or returns
//   0 when the peer finished the stream; a failed read is an Error value.
// - FlujoEscritura::escribir_todo returns once the stream accepted every byte.
// In both, cancelling the awaiting coroutine (a time limit, an abort) must
// throw boost::asio::error::operation_aborted, never return an Error: the
// time-limit helpers tell a cancelled read from a failed one that way.
#pragma once

#include "base/error.hpp"
#include "proto/codificacion.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace brinvel {

class FlujoLectura {
public:
    virtual ~FlujoLectura() = default;
    virtual boost::asio::awaitable<Resultado<size_t>> leer_algo(std::span<uint8_t> destino) = 0;
};

class FlujoEscritura {
public:
    virtual ~FlujoEscritura() = default;
    virtual boost::asio::awaitable<Resultado<void>> escribir_todo(std::span<const uint8_t> datos) = 0;
};

// The largest body a reader accepts.
inline constexpr uint32_t MAX_MENSAJE = 67'108'864;

// Fills `destino` completely; a stream that ends first is an error.
boost::asio::awaitable<Resultado<void>> leer_exacto(FlujoLectura& flujo, std::span<uint8_t> destino);

// One frame's body. The buffer grows as bytes arrive, never ahead of them by
// more than it already holds, so an announced length reserves nothing by itself.
// A record with a smaller bound of its own is refused by its length alone.
boost::asio::awaitable<Resultado<std::vector<uint8_t>>> leer_marco(FlujoLectura& flujo, uint32_t maximo = MAX_MENSAJE);

// Frames of one stream read through a buffer: a read of the stream takes
// whatever has arrived, often the next frame whole, so a small frame costs
// one read, not one for its length and another for its body. A body longer
// than what came with its length is read as leer_marco reads it. Errors are
// leer_marco's.
inline constexpr size_t BUFER_LECTOR_MARCOS = 64 * 1024;
// Sees the first bytes of a body before the rest is taken; an error refuses
// the frame there.
using RevisionPrincipio = std::function<Resultado<void>(std::span<const uint8_t> principio)>;
class LectorMarcos {
public:
    explicit LectorMarcos(FlujoLectura& flujo, uint32_t maximo = MAX_MENSAJE);
    boost::asio::awaitable<Resultado<std::vector<uint8_t>>> leer();
    // As leer, but once the first `principio` bytes of the body (the whole
    // body when it is shorter) have come, `revisar` sees what came so far;
    // its error ends the read without taking the rest of the body.
    boost::asio::awaitable<Resultado<std::vector<uint8_t>>> leer(size_t principio, RevisionPrincipio revisar);

private:
    FlujoLectura& flujo_;
    uint32_t maximo_;
    std::vector<uint8_t> bufer_;  // bytes read and not handed out: [inicio_, fin_)
    size_t inicio_ = 0, fin_ = 0;
};

// As leer_marco, but a body longer than `maximo` (and within MAX_MENSAJE) is
// read past in small pieces and dropped, never held: nothing then, and the
// stream stays in step for the next frame.
boost::asio::awaitable<Resultado<std::optional<std::vector<uint8_t>>>> leer_marco_o_saltar(FlujoLectura& flujo,
                                                                                           uint32_t maximo);

// Whether leer_marco (or a LectorMarcos) failed between frames (the stream ended or failed before
// a length arrived), not on a frame it refused or that was cut short.
bool entre_marcos(const Error& e);

// Fills the first 4 bytes of `marco`, left as room, with the length of what
// follows; a body too long for them is an error.
Resultado<void> poner_largo(std::vector<uint8_t>& marco);

// Writes `marco`, whose first 4 bytes are room for the length, as one frame.
boost::asio::awaitable<Resultado<void>> escribir_marco(FlujoEscritura& flujo, std::vector<uint8_t> marco);

template <class T>
boost::asio::awaitable<Resultado<T>> leer_mensaje(FlujoLectura& flujo, uint32_t maximo = MAX_MENSAJE) {
    auto cuerpo = co_await leer_marco(flujo, maximo);
    if (!cuerpo) co_return cuerpo.error();
    co_return decodificar<T>(*cuerpo);
}

// The record is encoded at once, so it need not outlive the call.
template <class T>
boost::asio::awaitable<Resultado<void>> escribir_mensaje(FlujoEscritura& flujo, const T& registro) {
    std::vector<uint8_t> marco(4);
    codificar_en(marco, registro);
    return escribir_marco(flujo, std::move(marco));
}

}  // namespace brinvel

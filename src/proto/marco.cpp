#include "proto/marco.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace brinvel {

namespace {
// First piece of a body's buffer; it doubles as bytes arrive.
constexpr size_t TROZO_INICIAL = 64 * 1024;
// The context of a failure before a frame's length arrived.
constexpr const char* SIN_MARCO = "la conexión se cerró";
}  // namespace

boost::asio::awaitable<Resultado<void>> leer_exacto(FlujoLectura& flujo, std::span<uint8_t> destino) {
    size_t hechos = 0;
    while (hechos < destino.size()) {
        auto n = co_await flujo.leer_algo(destino.subspan(hechos));
        if (!n) co_return n.error();
        if (*n == 0) co_return Error("el flujo terminó");
        hechos += *n;
    }
    co_return Resultado<void>();
}

namespace {

// The length a header announces, or why it is refused.
Resultado<uint32_t> largo_de(const uint8_t* cabecera, uint32_t maximo) {
    uint32_t n =
        uint32_t(cabecera[0]) | uint32_t(cabecera[1]) << 8 | uint32_t(cabecera[2]) << 16 | uint32_t(cabecera[3]) << 24;
    if (n > std::min(maximo, MAX_MENSAJE)) return Error("mensaje demasiado grande (" + std::to_string(n) + " bytes)");
    return n;
}

// Reads into `cuerpo`, which holds `hechos` bytes of a body of `n`, until it
// holds at least `hasta`. The buffer grows with what arrives, never past `n`.
boost::asio::awaitable<Resultado<void>> completar_cuerpo(FlujoLectura& flujo, std::vector<uint8_t>& cuerpo,
                                                         size_t& hechos, uint32_t n, size_t hasta) {
    while (hechos < hasta) {
        if (hechos == cuerpo.size()) cuerpo.resize(std::min<size_t>(n, std::max(TROZO_INICIAL, 2 * cuerpo.size())));
        auto k = co_await flujo.leer_algo(std::span(cuerpo).subspan(hechos));
        if (!k) co_return k.error().contexto("mensaje incompleto");
        if (*k == 0) co_return Error("el flujo terminó").contexto("mensaje incompleto");
        hechos += *k;
    }
    co_return Resultado<void>();
}

}  // namespace

boost::asio::awaitable<Resultado<std::vector<uint8_t>>> leer_marco(FlujoLectura& flujo, uint32_t maximo) {
    uint8_t cabecera[4];
    auto r = co_await leer_exacto(flujo, cabecera);
    if (!r) co_return r.error().contexto(SIN_MARCO);
    auto n = largo_de(cabecera, maximo);
    if (!n) co_return n.error();
    std::vector<uint8_t> cuerpo;
    size_t hechos = 0;
    if (auto c = co_await completar_cuerpo(flujo, cuerpo, hechos, *n, *n); !c) co_return c.error();
    co_return cuerpo;
}

boost::asio::awaitable<Resultado<std::optional<std::vector<uint8_t>>>> leer_marco_o_saltar(FlujoLectura& flujo,
                                                                                           uint32_t maximo) {
    uint8_t cabecera[4];
    auto r = co_await leer_exacto(flujo, cabecera);
    if (!r) co_return r.error().contexto(SIN_MARCO);
    auto n = largo_de(cabecera, MAX_MENSAJE);
    if (!n) co_return n.error();
    if (*n > maximo) {
        std::vector<uint8_t> pieza(std::min<size_t>(*n, TROZO_INICIAL));
        for (size_t resta = *n; resta > 0;) {
            auto k = co_await flujo.leer_algo(std::span(pieza).first(std::min(resta, pieza.size())));
            if (!k) co_return k.error().contexto("mensaje incompleto");
            if (*k == 0) co_return Error("el flujo terminó").contexto("mensaje incompleto");
            resta -= *k;
        }
        co_return std::optional<std::vector<uint8_t>>();
    }
    std::vector<uint8_t> cuerpo;
    size_t hechos = 0;
    if (auto c = co_await completar_cuerpo(flujo, cuerpo, hechos, *n, *n); !c) co_return c.error();
    co_return std::optional<std::vector<uint8_t>>(std::move(cuerpo));
}

LectorMarcos::LectorMarcos(FlujoLectura& flujo, uint32_t maximo) : flujo_(flujo), maximo_(maximo) {}

boost::asio::awaitable<Resultado<std::vector<uint8_t>>> LectorMarcos::leer() { return leer(0, nullptr); }

boost::asio::awaitable<Resultado<std::vector<uint8_t>>> LectorMarcos::leer(size_t principio,
                                                                           RevisionPrincipio revisar) {
    while (fin_ - inicio_ < 4) {
        if (bufer_.empty()) bufer_.resize(BUFER_LECTOR_MARCOS);
        // What is left of a header goes to the front, leaving room behind it.
        std::memmove(bufer_.data(), bufer_.data() + inicio_, fin_ - inicio_);
        fin_ -= inicio_;
        inicio_ = 0;
        auto k = co_await flujo_.leer_algo(std::span(bufer_).subspan(fin_));
        if (!k) co_return k.error().contexto(SIN_MARCO);
        if (*k == 0) co_return Error("el flujo terminó").contexto(SIN_MARCO);
        fin_ += *k;
    }
    auto n = largo_de(bufer_.data() + inicio_, maximo_);
    if (!n) co_return n.error();
    inicio_ += 4;
    // The body, or as much of it as came with the header; the rest is read
    // straight into it, never past its end.
    const size_t aqui = std::min<size_t>(*n, fin_ - inicio_);
    std::vector<uint8_t> cuerpo(bufer_.begin() + static_cast<std::ptrdiff_t>(inicio_),
                                bufer_.begin() + static_cast<std::ptrdiff_t>(inicio_ + aqui));
    inicio_ += aqui;
    if (inicio_ == fin_) inicio_ = fin_ = 0;
    size_t hechos = aqui;
    if (revisar) {
        if (auto c = co_await completar_cuerpo(flujo_, cuerpo, hechos, *n, std::min<size_t>(*n, principio)); !c)
            co_return c.error();
        if (auto r = revisar(std::span<const uint8_t>(cuerpo.data(), hechos)); !r) co_return r.error();
    }
    if (auto c = co_await completar_cuerpo(flujo_, cuerpo, hechos, *n, *n); !c) co_return c.error();
    co_return cuerpo;
}

bool entre_marcos(const Error& e) { return e.texto() == SIN_MARCO && e.causa(); }

Resultado<void> poner_largo(std::vector<uint8_t>& marco) {
    size_t n = marco.size() - 4;
    // A length that does not fit the 4 bytes would desynchronise the stream.
    if (n > UINT32_MAX) return Error("mensaje demasiado grande (" + std::to_string(n) + " bytes)");
    marco[0] = uint8_t(n);
    marco[1] = uint8_t(n >> 8);
    marco[2] = uint8_t(n >> 16);
    marco[3] = uint8_t(n >> 24);
    return {};
}

boost::asio::awaitable<Resultado<void>> escribir_marco(FlujoEscritura& flujo, std::vector<uint8_t> marco) {
    if (auto r = poner_largo(marco); !r) co_return r.error();
    co_return co_await flujo.escribir_todo(marco);
}

}  // namespace brinvel

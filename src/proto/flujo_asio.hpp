// Frames over any Asio byte stream (a socket, a local pipe): the stream is
// owned and serves as both halves; one read and one write may run at a time.
#pragma once

#include "proto/marco.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <utility>

namespace brinvel {

template <class Flujo>
class FlujoAsio final : public FlujoLectura, public FlujoEscritura {
public:
    explicit FlujoAsio(Flujo f) : f_(std::move(f)) {}
    Flujo& flujo() { return f_; }

    boost::asio::awaitable<Resultado<size_t>> leer_algo(std::span<uint8_t> destino) override {
        auto [ec, n] = co_await f_.async_read_some(boost::asio::buffer(destino.data(), destino.size()),
                                                   boost::asio::as_tuple(boost::asio::use_awaitable));
        if (ec == boost::asio::error::eof) co_return size_t{0};
        if (ec == boost::asio::error::operation_aborted) throw boost::system::system_error(ec);
        if (ec) co_return Error(ec.message());
        co_return n;
    }

    boost::asio::awaitable<Resultado<void>> escribir_todo(std::span<const uint8_t> datos) override {
        auto [ec, n] = co_await boost::asio::async_write(f_, boost::asio::buffer(datos.data(), datos.size()),
                                                         boost::asio::as_tuple(boost::asio::use_awaitable));
        if (ec == boost::asio::error::operation_aborted) throw boost::system::system_error(ec);
        if (ec) co_return Error(ec.message());
        co_return Resultado<void>();
    }

private:
    Flujo f_;
};

}  // namespace brinvel

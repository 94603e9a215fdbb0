// A crowd of idle connections to a server, from several source addresses
// (by default loopback's 127.0.0.2 on): each one the server closes is opened
// again soon, as attackers keeping the server's places taken would do.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace prueba {

// `n` loopback addresses (any 127.x.y.z is this machine), `por_bloque` in each
// /24, the blocks from 127.1.0.0/24 on: away from 127.0.0.1, where the
// honest clients of a test come from.
inline std::vector<boost::asio::ip::address> direcciones_locales(size_t n, size_t por_bloque) {
    std::vector<boost::asio::ip::address> r;
    for (size_t i = 0; i < n; ++i) {
        const size_t bloque = i / por_bloque;
        const boost::asio::ip::address_v4::bytes_type b = {127, static_cast<uint8_t>(1 + bloque / 256),
                                                           static_cast<uint8_t>(bloque % 256),
                                                           static_cast<uint8_t>(1 + i % por_bloque)};
        r.push_back(boost::asio::ip::address_v4(b));
    }
    return r;
}

class ConexionesCalladas {
public:
    // `por_direccion` connections from each of `direcciones` addresses.
    ConexionesCalladas(uint16_t puerto, int direcciones, int por_direccion) {
        for (int d = 0; d < direcciones; ++d)
            for (int i = 0; i < por_direccion; ++i)
                boost::asio::co_spawn(io_,
                                      mantener(boost::asio::ip::make_address("127.0.0." + std::to_string(2 + d)),
                                               {boost::asio::ip::make_address("127.0.0.1"), puerto}),
                                      boost::asio::detached);
        hilo_ = std::thread([this] { io_.run(); });
    }
    // One connection from each of `desde` to `hacia`.
    ConexionesCalladas(const boost::asio::ip::tcp::endpoint& hacia,
                       const std::vector<boost::asio::ip::address>& desde) {
        for (const auto& d : desde) boost::asio::co_spawn(io_, mantener(d, hacia), boost::asio::detached);
        hilo_ = std::thread([this] { io_.run(); });
    }
    ~ConexionesCalladas() {
        io_.stop();
        hilo_.join();
    }

    size_t abiertas() const { return abiertas_; }

private:
    // How long a connection the server closed waits before it is opened again.
    static constexpr std::chrono::milliseconds PAUSA{20};

    boost::asio::awaitable<void> mantener(boost::asio::ip::address desde, boost::asio::ip::tcp::endpoint hacia) {
        namespace asio = boost::asio;
        using asio::ip::tcp;
        constexpr auto USAR = asio::as_tuple(asio::use_awaitable);
        asio::steady_timer pausa(io_);
        for (;;) {
            tcp::socket s(io_);
            boost::system::error_code e;
            s.open(hacia.protocol(), e);
            if (!e) s.bind({desde, 0}, e);
            if (!e) std::tie(e) = co_await s.async_connect(hacia, USAR);
            if (!e) {
                ++abiertas_;
                char c;
                co_await s.async_read_some(asio::buffer(&c, 1), USAR);  // until the server hangs up
                --abiertas_;
            }
            pausa.expires_after(PAUSA);
            co_await pausa.async_wait(USAR);
        }
    }

    boost::asio::io_context io_{1};
    std::atomic<size_t> abiertas_{0};  // connected and not yet closed by the server
    std::thread hilo_;
};

}  // namespace prueba

// The HTTP/1.1 exchange that opens a relay link, over a FlujoTls.
#pragma once

#include "tls/flujo_tls.hpp"

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/write.hpp>

#include <sstream>
#include <string>

namespace brinvel {

// Reads until `lector` has a whole header (its limit bounds the wait); what
// came after it stays in `buffer`.
template <bool EsPedido, class Cuerpo>
boost::asio::awaitable<Resultado<void>> leer_encabezado_http(FlujoTls& flujo, boost::beast::flat_buffer& buffer,
                                                             boost::beast::http::parser<EsPedido, Cuerpo>& lector) {
    namespace http = boost::beast::http;
    for (;;) {
        if (buffer.size() > 0) {
            boost::system::error_code e;
            size_t usados = lector.put(buffer.data(), e);
            buffer.consume(usados);
            if (e && e != http::error::need_more) co_return Error(e.message());
            if (lector.is_header_done()) co_return Resultado<void>();
            if (usados > 0) continue;
        }
        auto n = co_await flujo.leer(buffer);
        if (!n) co_return n.error();
    }
}

template <class Mensaje>
boost::asio::awaitable<Resultado<void>> escribir_http(FlujoTls& flujo, const Mensaje& m) {
    std::ostringstream texto;
    texto << m;
    const std::string s = texto.str();
    co_return co_await flujo.escribir({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
}

}  // namespace brinvel

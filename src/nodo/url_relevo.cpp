#include "nodo/url_relevo.hpp"

#include "base/texto.hpp"
#include "proto/relevo_protocolo.hpp"

#include <boost/asio/ip/address_v6.hpp>

namespace brinvel {

namespace asio = boost::asio;
using boost::system::error_code;

Resultado<UrlRelevo> leer_url_relevo(std::string_view url) {
    auto mala = [&](std::string por_que) {
        return Error(std::move(por_que)).contexto("dirección del relevo no válida: \"" + std::string(url) + "\"");
    };
    constexpr std::string_view ESQUEMA = "https://";
    if (url.size() < ESQUEMA.size() || minusculas_texto(url.substr(0, ESQUEMA.size())) != ESQUEMA)
        return mala("debe empezar con https://");
    std::string_view resto = url.substr(ESQUEMA.size());
    if (resto.find_first_of("?#@ \t\r\n") != std::string_view::npos) return mala("tiene caracteres no permitidos");
    size_t barra = resto.find('/');
    std::string_view autoridad = resto.substr(0, barra);
    std::string_view ruta = barra == std::string_view::npos ? std::string_view{} : resto.substr(barra);

    UrlRelevo u;
    std::optional<std::string_view> puerto;
    if (!autoridad.empty() && autoridad.front() == '[') {
        size_t cierre = autoridad.find(']');
        if (cierre == std::string_view::npos) return mala("falta \"]\"");
        u.host = std::string(autoridad.substr(1, cierre - 1));
        std::string_view tras = autoridad.substr(cierre + 1);
        if (!tras.empty()) {
            if (tras.front() != ':') return mala("texto de más tras la dirección");
            puerto = tras.substr(1);
        }
        error_code e;
        asio::ip::make_address_v6(u.host, e);
        if (e) return mala("la dirección IPv6 no es válida");
    } else {
        size_t dos_puntos = autoridad.find(':');
        u.host = std::string(autoridad.substr(0, dos_puntos));
        if (dos_puntos != std::string_view::npos) puerto = autoridad.substr(dos_puntos + 1);
    }
    if (u.host.empty()) return mala("falta el servidor");
    if (puerto) {
        if (puerto->empty() || puerto->size() > 5 || puerto->find_first_not_of("0123456789") != std::string_view::npos)
            return mala("el puerto no es válido");
        unsigned long p = std::stoul(std::string(*puerto));
        if (p == 0 || p > 65535) return mala("el puerto no es válido");
        u.puerto = std::to_string(p);
    } else {
        u.puerto = "443";
    }
    while (!ruta.empty() && ruta.back() == '/') ruta.remove_suffix(1);
    u.ruta = std::string(ruta) + std::string(RUTA_RELEVO);
    return u;
}

}  // namespace brinvel

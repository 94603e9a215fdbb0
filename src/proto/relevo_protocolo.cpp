#include "proto/relevo_protocolo.hpp"

namespace brinvel {

namespace ip = boost::asio::ip;

Resultado<size_t> medir_trama(std::span<const uint8_t> datos) {
    if (datos.size() < ENCABEZADO_TRAMA) return size_t{0};
    size_t cuerpo = (size_t{datos[1]} << 8) | datos[2];
    if (cuerpo > MAXIMO_CUERPO_TRAMA) return Error("trama de " + std::to_string(cuerpo) + " bytes, demasiado grande");
    size_t total = ENCABEZADO_TRAMA + cuerpo;
    return datos.size() < total ? size_t{0} : total;
}

Trama leer_trama(std::span<const uint8_t> datos) {
    size_t cuerpo = (size_t{datos[1]} << 8) | datos[2];
    return {static_cast<TipoTrama>(datos[0]), datos.subspan(ENCABEZADO_TRAMA, cuerpo)};
}

void agregar_trama(std::vector<uint8_t>& destino, TipoTrama tipo, std::span<const uint8_t> a,
                   std::span<const uint8_t> b) {
    size_t cuerpo = a.size() + b.size();
    destino.push_back(static_cast<uint8_t>(tipo));
    destino.push_back(static_cast<uint8_t>(cuerpo >> 8));
    destino.push_back(static_cast<uint8_t>(cuerpo));
    destino.insert(destino.end(), a.begin(), a.end());
    destino.insert(destino.end(), b.begin(), b.end());
}

std::vector<uint8_t> mensaje_a_firmar(std::span<const uint8_t> desafio) {
    std::vector<uint8_t> m(CONTEXTO_FIRMA_RELEVO.begin(), CONTEXTO_FIRMA_RELEVO.end());
    m.insert(m.end(), desafio.begin(), desafio.end());
    return m;
}

ip::address sin_mapeo(const ip::address& a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, a.to_v6());
    return a;
}

std::vector<uint8_t> codificar_direccion(const ip::udp::endpoint& e) {
    std::vector<uint8_t> r;
    ip::address a = sin_mapeo(e.address());
    if (a.is_v4()) {
        auto b = a.to_v4().to_bytes();
        r.assign(b.begin(), b.end());
    } else {
        auto b = a.to_v6().to_bytes();
        r.assign(b.begin(), b.end());
    }
    r.push_back(static_cast<uint8_t>(e.port() >> 8));
    r.push_back(static_cast<uint8_t>(e.port()));
    return r;
}

std::optional<ip::udp::endpoint> decodificar_direccion(std::span<const uint8_t> d) {
    uint16_t puerto;
    if (d.size() == 6) {
        ip::address_v4::bytes_type b;
        std::copy_n(d.begin(), 4, b.begin());
        puerto = static_cast<uint16_t>((d[4] << 8) | d[5]);
        return ip::udp::endpoint(ip::address_v4(b), puerto);
    }
    if (d.size() == 18) {
        ip::address_v6::bytes_type b;
        std::copy_n(d.begin(), 16, b.begin());
        puerto = static_cast<uint16_t>((d[16] << 8) | d[17]);
        return ip::udp::endpoint(ip::address_v6(b), puerto);
    }
    return std::nullopt;
}

}  // namespace brinvel

#include "proto/stun.hpp"

#include "proto/relevo_protocolo.hpp"

#include <algorithm>

namespace brinvel {

namespace ip = boost::asio::ip;

namespace {

constexpr uint16_t SOLICITUD_BINDING = 0x0001;
constexpr uint16_t EXITO_BINDING = 0x0101;
constexpr uint16_t ERROR_BINDING = 0x0111;
constexpr uint16_t ATRIBUTO_MAPPED_ADDRESS = 0x0001;
constexpr uint16_t ATRIBUTO_ERROR_CODE = 0x0009;
constexpr uint16_t ATRIBUTO_XOR_MAPPED_ADDRESS = 0x0020;
constexpr size_t ENCABEZADO_STUN = 20;

uint16_t leer16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t leer32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
void poner16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}
void poner32(std::vector<uint8_t>& v, uint32_t x) {
    poner16(v, static_cast<uint16_t>(x >> 16));
    poner16(v, static_cast<uint16_t>(x));
}

std::vector<uint8_t> encabezado(uint16_t tipo, uint16_t largo, std::span<const uint8_t> transaccion) {
    std::vector<uint8_t> v;
    poner16(v, tipo);
    poner16(v, largo);
    poner32(v, COOKIE_STUN);
    v.insert(v.end(), transaccion.begin(), transaccion.end());
    return v;
}

// Cookie bytes followed by the transaction id: the XOR pad of an address.
std::array<uint8_t, 16> relleno_xor(std::span<const uint8_t> mensaje) {
    std::array<uint8_t, 16> r;
    std::copy_n(mensaje.begin() + 4, 16, r.begin());
    return r;
}

std::optional<ip::udp::endpoint> leer_direccion_atributo(std::span<const uint8_t> valor, bool con_xor,
                                                         const std::array<uint8_t, 16>& relleno) {
    if (valor.size() < 4) return std::nullopt;
    uint8_t familia = valor[1];
    uint16_t puerto = leer16(&valor[2]);
    if (con_xor) puerto ^= static_cast<uint16_t>(COOKIE_STUN >> 16);
    if (familia == 0x01 && valor.size() == 8) {
        ip::address_v4::bytes_type b;
        for (size_t i = 0; i < 4; ++i) b[i] = valor[4 + i] ^ (con_xor ? relleno[i] : 0);
        return ip::udp::endpoint(ip::address_v4(b), puerto);
    }
    if (familia == 0x02 && valor.size() == 20) {
        ip::address_v6::bytes_type b;
        for (size_t i = 0; i < 16; ++i) b[i] = valor[4 + i] ^ (con_xor ? relleno[i] : 0);
        return ip::udp::endpoint(ip::address_v6(b), puerto);
    }
    return std::nullopt;
}

// The header checks every STUN message passes; gives the attribute area.
std::optional<std::span<const uint8_t>> atributos(std::span<const uint8_t> d) {
    if (d.size() < ENCABEZADO_STUN || (d[0] & 0xC0) != 0) return std::nullopt;
    uint16_t largo = leer16(&d[2]);
    if (largo % 4 != 0 || ENCABEZADO_STUN + largo != d.size() || leer32(&d[4]) != COOKIE_STUN) return std::nullopt;
    return d.subspan(ENCABEZADO_STUN);
}

}  // namespace

std::vector<uint8_t> solicitud_stun(const TransaccionStun& transaccion) {
    return encabezado(SOLICITUD_BINDING, 0, transaccion);
}

bool es_mensaje_stun(std::span<const uint8_t> datos) { return atributos(datos).has_value(); }

std::optional<Resultado<ip::udp::endpoint>> leer_respuesta_stun(std::span<const uint8_t> d,
                                                                const TransaccionStun& transaccion) {
    auto attrs = atributos(d);
    if (!attrs || !std::equal(transaccion.begin(), transaccion.end(), d.begin() + 8)) return std::nullopt;
    uint16_t tipo = leer16(&d[0]);
    if (tipo != EXITO_BINDING && tipo != ERROR_BINDING) return std::nullopt;

    auto relleno = relleno_xor(d);
    std::optional<ip::udp::endpoint> xor_mapeada, mapeada;
    std::optional<std::string> error;
    std::span<const uint8_t> a = *attrs;
    while (a.size() >= 4) {
        uint16_t t = leer16(&a[0]);
        size_t l = leer16(&a[2]);
        if (4 + l > a.size()) return Resultado<ip::udp::endpoint>(Error("respuesta STUN mal formada"));
        auto valor = a.subspan(4, l);
        if (t == ATRIBUTO_XOR_MAPPED_ADDRESS && !xor_mapeada)
            xor_mapeada = leer_direccion_atributo(valor, true, relleno);
        else if (t == ATRIBUTO_MAPPED_ADDRESS && !mapeada)
            mapeada = leer_direccion_atributo(valor, false, relleno);
        else if (t == ATRIBUTO_ERROR_CODE && l >= 4 && !error)
            error = std::to_string((valor[2] & 7) * 100 + valor[3]) + " " + std::string(valor.begin() + 4, valor.end());
        a = a.subspan(std::min(a.size(), 4 + ((l + 3) & ~size_t{3})));
    }
    if (tipo == ERROR_BINDING)
        return Resultado<ip::udp::endpoint>(Error("el servidor STUN respondió con error " + error.value_or("?")));
    if (xor_mapeada) return Resultado<ip::udp::endpoint>(*xor_mapeada);
    if (mapeada) return Resultado<ip::udp::endpoint>(*mapeada);
    return Resultado<ip::udp::endpoint>(Error("respuesta STUN sin dirección"));
}

std::optional<std::vector<uint8_t>> responder_stun(std::span<const uint8_t> d, const ip::udp::endpoint& origen) {
    if (!atributos(d) || leer16(&d[0]) != SOLICITUD_BINDING) return std::nullopt;
    ip::address a = sin_mapeo(origen.address());
    bool v4 = a.is_v4();
    uint16_t largo_valor = v4 ? 8 : 20;
    auto r = encabezado(EXITO_BINDING, static_cast<uint16_t>(4 + largo_valor), d.subspan(8, 12));
    auto relleno = relleno_xor(d);
    poner16(r, ATRIBUTO_XOR_MAPPED_ADDRESS);
    poner16(r, largo_valor);
    r.push_back(0);
    r.push_back(v4 ? 0x01 : 0x02);
    poner16(r, origen.port() ^ static_cast<uint16_t>(COOKIE_STUN >> 16));
    if (v4) {
        auto b = a.to_v4().to_bytes();
        for (size_t i = 0; i < 4; ++i) r.push_back(b[i] ^ relleno[i]);
    } else {
        auto b = a.to_v6().to_bytes();
        for (size_t i = 0; i < 16; ++i) r.push_back(b[i] ^ relleno[i]);
    }
    return r;
}

}  // namespace brinvel

#include "proto/directorio_protocolo.hpp"

#include <nlohmann/json.hpp>

namespace brinvel {

std::string texto_firmado(std::string_view id_hex, unsigned variante, uint64_t ts) {
    return "brinvel/registro/2|" + std::string(id_hex) + "|" + std::to_string(variante) + "|" + std::to_string(ts);
}

std::string codificar_registro(std::string_view id_hex, std::string_view firma_hex, uint64_t ts, unsigned variante,
                               std::string_view version) {
    // nlohmann's objects keep their keys sorted.
    nlohmann::json cuerpo = {
        {CAMPO_FIRMA, firma_hex},   {CAMPO_ID, id_hex},       {CAMPO_TS, ts},
        {CAMPO_VARIANTE, variante}, {CAMPO_VERSION, version},
    };
    return cuerpo.dump();
}

std::string codificar_registrado(std::string_view codigo, int64_t variante) {
    nlohmann::json cuerpo = {{CAMPO_CODIGO, codigo}, {CAMPO_VARIANTE, variante}};
    return cuerpo.dump();
}

std::string codificar_equipo(std::string_view id_hex) {
    nlohmann::json cuerpo = {{CAMPO_ID, id_hex}};
    return cuerpo.dump();
}

}  // namespace brinvel

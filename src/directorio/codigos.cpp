#include "directorio/codigos.hpp"

#include "base/archivo.hpp"
#include "base/carpeta.hpp"
#include "base/texto.hpp"

namespace brinvel {

std::string codigo_de_conexion(std::string_view codigo, std::string_view id) {
    if (!codigo.empty()) return std::string(codigo);
    if (auto llave = leer_direccion(id)) return agrupar_codigo(codigo_de_llave(*llave, 0));
    return {};
}

uint8_t interpretar_variante(std::string_view texto) {
    std::string_view s = recortar(texto);
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return 0;
    unsigned valor = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        valor = valor * 10 + static_cast<unsigned>(c - '0');
        if (valor > 255) return 0;
    }
    return static_cast<uint8_t>(valor);
}

uint8_t leer_variante(const std::filesystem::path& carpeta) {
    auto texto = leer_archivo(carpeta / "variante");
    return texto ? interpretar_variante(*texto) : 0;
}

uint8_t leer_variante() { return leer_variante(carpeta_datos()); }

void guardar_variante(const std::filesystem::path& carpeta, uint8_t variante) {
    if (auto r = crear_carpeta_privada(carpeta); !r || !*r) return;
    (void)escribir_archivo(carpeta / "variante", std::to_string(variante), ModoArchivo::Privado);
}

void guardar_variante(uint8_t variante) { guardar_variante(carpeta_datos(), variante); }

}  // namespace brinvel

#include "asistente/llave_ia.hpp"

#include "base/archivo.hpp"
#include "base/carpeta.hpp"
#include "base/modo_captura_ventana.hpp"
#include "base/sistema.hpp"
#include "base/texto.hpp"

namespace brinvel {

std::filesystem::path ruta_llave_ia(Proveedor proveedor) {
    return carpeta_datos() / (proveedor == Proveedor::DeepSeek ? "ia-deepseek.key" : "ia.key");
}

namespace {

bool es_utf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < n; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 0x2) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are not UTF-8.
        static const uint32_t minimo[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimo[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        i += n;
    }
    return true;
}

}  // namespace

std::optional<std::string> interpretar_llave_ia(const std::string& contenido) {
    if (!es_utf8(contenido)) return std::nullopt;
    std::string_view limpia = recortar(contenido);
    if (limpia.empty()) return std::nullopt;
    return std::string(limpia);
}

Resultado<void> guardar_llave_ia(Proveedor proveedor, std::string_view llave) {
    if (en_modo_captura_ventana()) return {};
    const auto ruta = ruta_llave_ia(proveedor);
    if (auto r = crear_carpeta_privada(ruta.parent_path()); !r) return r.error();
    return escribir_archivo(ruta, recortar(llave), ModoArchivo::Privado);
}

Resultado<void> quitar_llave_ia(Proveedor proveedor) {
    if (en_modo_captura_ventana()) return {};
    std::error_code ec;
    std::filesystem::remove(ruta_llave_ia(proveedor), ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return Error(texto_del_sistema(ec));
    return {};
}

std::optional<std::string> leer_llave_ia(Proveedor proveedor) {
    auto contenido = leer_archivo(ruta_llave_ia(proveedor));
    if (!contenido) return std::nullopt;
    return interpretar_llave_ia(*contenido);
}

}  // namespace brinvel

#include "estado/inicio_automatico.hpp"

#include "base/archivo.hpp"
#include "base/carpeta.hpp"
#include "base/sistema.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace brinvel {

namespace {

const char* const SIN_CARPETA = "No se encontró la carpeta del usuario.";

bool utf8_valido(std::string_view t) {
    size_t i = 0;
    while (i < t.size()) {
        auto b = static_cast<unsigned char>(t[i]);
        size_t n = b < 0x80                   ? 1
                   : (b >= 0xC2 && b <= 0xDF) ? 2
                   : (b >= 0xE0 && b <= 0xEF) ? 3
                   : (b >= 0xF0 && b <= 0xF4) ? 4
                                              : 0;
        if (n == 0 || i + n > t.size()) return false;
        uint32_t c = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            auto s = static_cast<unsigned char>(t[i + k]);
            if ((s & 0xC0) != 0x80) return false;
            c = (c << 6) | (s & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

}  // namespace

std::optional<std::filesystem::path> ruta_agente_inicio() {
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
        return std::filesystem::path(x) / "autostart" / ARCHIVO_INICIO;
    if (auto casa = carpeta_personal()) return *casa / ".config" / "autostart" / ARCHIVO_INICIO;
    return std::nullopt;
}

bool inicio_automatico_activo() {
    auto ruta = ruta_agente_inicio();
    std::error_code e;
    return ruta && std::filesystem::exists(*ruta, e);
}

Resultado<std::string> citar_argumento_exec(std::string_view argumento) {
    if (!utf8_valido(argumento)) return error_del_sistema(EILSEQ);
    // Inside double quotes, these four need a backslash (the quoting rule).
    std::string citado = "\"";
    for (char c : argumento) {
        auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n' && c != '\t' && c != '\r') || u == 0x7F) return error_del_sistema(EILSEQ);
        if (c == '"' || c == '`' || c == '$' || c == '\\') citado += '\\';
        citado += c;
    }
    citado += '"';
    // Then "%" is not a field code, and the value's own escapes apply on top.
    std::string valor;
    for (char c : citado) {
        switch (c) {
            case '%':
                valor += "%%";
                break;
            case '\\':
                valor += "\\\\";
                break;
            case '\n':
                valor += "\\n";
                break;
            case '\t':
                valor += "\\t";
                break;
            case '\r':
                valor += "\\r";
                break;
            default:
                valor += c;
        }
    }
    return Resultado<std::string>(boost::system::in_place_value, std::move(valor));
}

Resultado<std::string> texto_entrada_inicio(std::string_view ejecutable) {
    auto exec = citar_argumento_exec(ejecutable);
    if (!exec) return exec.error();
    return Resultado<std::string>(boost::system::in_place_value,
                                  "[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Brinvel\n"
                                  "Exec=" +
                                      *exec + " --al-iniciar\n");
}

Resultado<void> cambiar_inicio_automatico(bool encender, const std::filesystem::path& ejecutable) {
    auto ruta = ruta_agente_inicio();
    if (!ruta) return Error(SIN_CARPETA);
    if (!encender) {
        std::error_code e;
        std::filesystem::remove(*ruta, e);
        return {};
    }
    auto texto = texto_entrada_inicio(ejecutable.native());
    if (!texto) return texto.error();
    std::error_code e;
    std::filesystem::create_directories(ruta->parent_path(), e);
    if (e) return Error(texto_del_sistema(e));
    return escribir_archivo(*ruta, *texto);
}

Resultado<void> cambiar_inicio_automatico(bool encender) {
    if (!encender) return cambiar_inicio_automatico(false, {});
    if (!ruta_agente_inicio()) return Error(SIN_CARPETA);
    std::error_code e;
    auto ejecutable = std::filesystem::read_symlink("/proc/self/exe", e);
    if (e) return Error(texto_del_sistema(e));
    return cambiar_inicio_automatico(true, ejecutable);
}

}  // namespace brinvel

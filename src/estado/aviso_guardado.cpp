#include "estado/aviso_guardado.hpp"

#include "base/archivo.hpp"

#include <cerrno>
#include <utility>

namespace brinvel {

namespace {

// The system's own texts are English here; these are the failures a person
// can do something about.
constexpr std::pair<int, const char*> CAUSAS[] = {
    {ENOSPC, "no queda espacio en el disco"},
    {EDQUOT, "se agotó su cuota de disco"},
    {EFBIG, "el archivo excede el tamaño permitido"},
    {EROFS, "el disco es de solo lectura"},
    {EACCES, "no hay permiso para escribir en la carpeta de datos"},
    {EPERM, "no hay permiso para escribir en la carpeta de datos"},
    {ENOTDIR, "la carpeta de datos no es una carpeta"},
    {ENOENT, "la carpeta de datos no existe"},
    {EIO, "error de entrada y salida del disco"},
};

}  // namespace

std::string texto_no_se_pudo_guardar(const Error& error) {
    std::string causa = error.raiz();
    for (const auto& [numero, texto] : CAUSAS)
        if (causa == error_del_sistema(numero).texto()) {
            causa = texto;
            break;
        }
    return "No se pudo guardar: " + causa;
}

void avisar_si_no_se_guardo(const Compartido& c, const Resultado<void>& guardado) {
    if (!guardado) avisar(c, texto_no_se_pudo_guardar(guardado.error()), false);
}

}  // namespace brinvel

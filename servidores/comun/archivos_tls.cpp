#include "archivos_tls.hpp"

#include "base/sistema.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>

namespace brinvel {

namespace {

std::string usuario_actual() {
    const uid_t uid = ::geteuid();
    if (const passwd* p = ::getpwuid(uid)) return p->pw_name;
    return std::to_string(uid);
}

}  // namespace

Error error_archivo_tls(std::string_view que, const std::string& ruta) {
    const std::string contexto = "no se pudo leer " + std::string(que) + " " + ruta;
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int numero = errno;
        std::string motivo = texto_del_sistema(numero);
        if (numero == EACCES || numero == EPERM)
            motivo += " (el servidor corre como el usuario " + usuario_actual() +
                      "; dele permiso de lectura, o páselo como credencial de systemd como hacen las unidades de "
                      "servidores/systemd)";
        return Error(motivo).contexto(contexto);
    }
    ::close(fd);
    return Error("no tiene " + std::string(que == "la llave" ? "una llave" : "un certificado") + " PEM válido")
        .contexto(contexto);
}

}  // namespace brinvel

#include "base/sistema.hpp"

#include <cerrno>
#include <cstring>

namespace brinvel {

std::string texto_del_sistema(int numero) {
    switch (numero) {
        case EACCES:
        case EPERM:
            return "permiso denegado";
        case ENOENT:
            return "no existe";
        case ENOTDIR:
            return "una parte de la ruta no es una carpeta";
        case EISDIR:
            return "es una carpeta";
        case EEXIST:
            return "ya existe";
        case ENOSPC:
            return "no queda espacio en el disco";
        case EDQUOT:
            return "se acabó la cuota de disco";
        case EROFS:
            return "el disco es de sólo lectura";
        case EMFILE:
        case ENFILE:
            return "demasiados archivos abiertos";
        case ENOMEM:
            return "sin memoria";
        case ENETUNREACH:
            return "la red no está disponible (¿sin conexión?)";
        case ENETDOWN:
            return "la red está apagada";
        case EHOSTUNREACH:
            return "no hay camino hasta ese equipo";
        case ECONNREFUSED:
            return "conexión rechazada (no hay servidor escuchando)";
        case ECONNRESET:
            return "el otro lado cortó la conexión";
        case ECONNABORTED:
            return "la conexión se interrumpió";
        case EPIPE:
        case ENOTCONN:
            return "la conexión ya estaba cerrada";
        case ETIMEDOUT:
            return "se agotó el tiempo de espera";
        case EADDRINUSE:
            return "la dirección ya está en uso (otro programa tiene el puerto)";
        case EADDRNOTAVAIL:
            return "la dirección no es de este equipo";
        case EAFNOSUPPORT:
            return "este equipo no tiene esa familia de direcciones (¿IPv6 apagado?)";
        default:
            return std::strerror(numero);
    }
}

std::string texto_del_sistema(const std::error_code& e) {
    if (e.category() == std::system_category() || e.category() == std::generic_category())
        return texto_del_sistema(e.value());
    return e.message();
}

std::string texto_del_sistema(const boost::system::error_code& e) {
    if (e.category() == boost::system::system_category() || e.category() == boost::system::generic_category())
        return texto_del_sistema(e.value());
    return e.message();
}

}  // namespace brinvel

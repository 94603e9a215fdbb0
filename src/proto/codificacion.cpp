#include "proto/codificacion.hpp"

namespace brinvel {

Error error_decodificacion(ErrorDecodificacion e) {
    switch (e) {
        case ErrorDecodificacion::fin_inesperado:
            return Error("el mensaje terminó antes de tiempo");
        case ErrorDecodificacion::varint_invalido:
            return Error("número mal codificado");
        case ErrorDecodificacion::booleano_invalido:
            return Error("valor booleano inválido");
        case ErrorDecodificacion::caracter_invalido:
            return Error("carácter inválido");
        case ErrorDecodificacion::texto_invalido:
            return Error("texto que no es UTF-8 válido");
        case ErrorDecodificacion::opcional_invalido:
            return Error("marcador de valor opcional inválido");
        case ErrorDecodificacion::variante_desconocida:
            return Error("variante desconocida");
        case ErrorDecodificacion::lista_demasiado_larga:
            return Error("lista más larga de lo permitido");
    }
    return Error("mensaje ilegible");
}

}  // namespace brinvel

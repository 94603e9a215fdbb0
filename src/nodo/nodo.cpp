#include "nodo/nodo.hpp"

namespace brinvel::nodo {

std::string Cierre::mostrar() const {
    auto con_codigo = [&] {
        std::string s = "(código " + std::to_string(codigo);
        if (!motivo.empty()) s += ": " + motivo;
        return s + ")";
    };
    switch (tipo) {
        case Tipo::aplicacion:
            return (local ? "se cerró la conexión " : "el otro equipo cerró la conexión ") + con_codigo();
        case Tipo::transporte: {
            std::string s;
            if (!motivo.empty())
                s = motivo;
            else if (codigo >= 0x100 && codigo < 0x200)
                s = "falló el saludo cifrado (alerta " + std::to_string(codigo - 0x100) + ")";
            else
                s = "error de QUIC " + std::to_string(codigo);
            return local ? s : "el otro equipo cortó la conexión: " + s;
        }
        case Tipo::inactividad:
            return "el otro equipo dejó de responder";
    }
    return "la conexión se cerró";
}

}  // namespace brinvel::nodo

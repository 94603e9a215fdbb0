#include "main/linea_programa.hpp"

#include "directorio/cliente.hpp"

namespace brinvel {

DescripcionOrden descripcion_programa() {
    DescripcionOrden d{"brinvel",
                       std::string(VERSION_PROGRAMA),
                       "[opciones]",
                       {{"opengl", "", "dibuja la ventana con el renderizador de respaldo (OpenGL)"},
                        {"al-iniciar", "", "arranque al entrar al escritorio: la ventana abre minimizada"}}};
    // A desktop entry or an older start-at-login entry may pass more.
    d.ignorar_desconocidas = true;
    return d;
}

}  // namespace brinvel

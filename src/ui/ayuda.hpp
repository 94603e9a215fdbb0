// The help window: six short sections on how the program is used, then the
// product's logo, name and version, the maker's name and three links.
#pragma once

#include <string>
#include <string_view>

namespace brinvel {

class Textura;

struct SeccionAyuda {
    std::string_view titulo;
    std::string_view cuerpo;
};

inline constexpr SeccionAyuda SECCIONES_AYUDA[] = {
    {"Para recibir soporte",
     "Dé a la persona que le ayudará el código y la clave de la tarjeta negra. Cuando intente entrar verá un "
     "aviso: usted decide qué le permite y puede terminar cuando quiera."},
    {"Para dar soporte",
     "Escriba el código y la clave del otro equipo y pulse Conectar. Su ratón y teclado manejarán ese equipo; lo "
     "que copie se puede pegar del otro lado, y los archivos se envían arrastrándolos sobre la pantalla remota."},
    {"Código o dirección",
     "El código (12 signos) es corto, para dictarlo por teléfono; el directorio de Brinvel sólo dice a qué equipo "
     "corresponde. La dirección completa (52 signos) es la llave del equipo: funciona siempre, aunque el código no "
     "esté disponible, y se envía copiándola en un mensaje. Las dos llevan al mismo equipo."},
    {"Acceso recordado",
     "Al aceptar una conexión, quien recibe ayuda puede marcar «Recordar acceso»: ese técnico podrá volver a "
     "entrar sin clave ni aprobación, con los mismos permisos, mientras Brinvel esté abierto en el equipo. La "
     "sesión se ve en pantalla y se puede terminar cuando sea. El acceso se quita en Ajustes en cualquier "
     "momento."},
    {"Asistente de IA y terminal",
     "Opcional, con su propia API key de Claude o DeepSeek (Ajustes → Asistente de IA). En la sesión, el botón "
     "Terminal abre la terminal del equipo asistido: usted corre comandos o le pide a la IA que diagnostique y los "
     "proponga. Los de sólo consulta corren solos; los que cambian algo esperan su aprobación y puede editarlos o "
     "rechazarlos. La IA trabaja con texto (terminal): sólo ve la pantalla si usted le manda una captura o aprueba "
     "cuando la pida (sólo con Claude). La conversación con la IA sólo la ve usted; la persona asistida ve en su "
     "chat cada comando que se ejecuta. Va dentro del permiso de control."},
    {"Privacidad",
     "La sesión va cifrada de extremo a extremo: nadie más ve la pantalla ni los datos. Va directa entre los dos "
     "equipos siempre que se puede; si la red no lo permite, pasa por un relevo cifrado que no puede leerla y "
     "cambia a directa en cuanto se abre."},
};

// The maker's pages: home, terms and privacy, on the host of the web address.
struct EnlaceLegal {
    std::string texto;
    std::string direccion;
};
EnlaceLegal enlace_legal(int cual);

// Leading space that centres a row of `total` points in `disponible`, never
// negative, rounded to 1/32 of a point.
float sangria_centrada(float disponible, float total);

void contenido_ayuda(float ancho, const Textura* logo);

}  // namespace brinvel

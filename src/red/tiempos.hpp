// The waits of the network road, each at its product value. Tests shorten
// them; the program never changes them.
#pragma once

#include <chrono>
#include <string_view>

namespace brinvel {

// The only application protocol the endpoint offers and accepts.
inline constexpr std::string_view ALPN = "dalvaro/brinvel/1";

struct TiemposRed {
    // Direct path: how long to wait for one, and how often to look.
    std::chrono::milliseconds ruta_directa{4000};
    std::chrono::milliseconds sondeo_ruta{100};
    // Helped side handshake.
    std::chrono::milliseconds flujo{15000};
    std::chrono::milliseconds saludo{15000};
    std::chrono::milliseconds solicitud{60000};
    std::chrono::milliseconds clave_incorrecta{1500};
    // Wrong-key answers of all connections together: at most one per this.
    std::chrono::milliseconds ritmo_claves_incorrectas{100};
    // Lock notices: at most one per this; the locks between are told together.
    std::chrono::milliseconds avisos_bloqueo{60000};
    // How long input after a peer's clipboard text waits for its write.
    std::chrono::milliseconds escritura_portapapeles{1000};
    std::chrono::milliseconds cierre{3000};
    // Endpoint start.
    std::chrono::milliseconds en_linea{20000};
    std::chrono::milliseconds rotacion{5000};
    // How often the status re-reads the relay link after the first wait.
    std::chrono::milliseconds vigilancia_enlace{1000};
    std::chrono::milliseconds vigencia_clave{600000};
    // Technician side.
    std::chrono::milliseconds en_linea_conectar{10000};
    std::chrono::milliseconds marcado{30000};
    std::chrono::milliseconds respuesta{75000};
    // Route watch.
    std::chrono::milliseconds pasada_ruta{1000};
    // Exit.
    std::chrono::milliseconds salida_pausa{250};
    std::chrono::milliseconds salida_nodo{2000};
    std::chrono::milliseconds salida_total{3000};
};

}  // namespace brinvel

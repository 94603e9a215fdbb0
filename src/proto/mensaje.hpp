// The session message: everything the two sides say to each other on the
// session stream. The variant index of `Mensaje` is the wire tag, so the order
// of its alternatives (and of every field) is part of the protocol.
#pragma once

#include "proto/codificacion.hpp"
#include "proto/pantalla.hpp"

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brinvel {

inline constexpr uint32_t VERSION_PROTOCOLO = 2;

enum class BotonRaton : uint32_t { primario, secundario, medio };
BOOST_DESCRIBE_ENUM(BotonRaton, primario, secundario, medio)

// The keys of `TeclaRemota`, in wire order.
namespace tecla {
#define BRINVEL_TECLA_SIN_DATOS(N)                 \
    struct N {                                     \
        bool operator==(const N&) const = default; \
    };                                             \
    BOOST_DESCRIBE_STRUCT(N, (), ())

struct Caracter {
    char32_t caracter = 0;
    bool operator==(const Caracter&) const = default;
};
BOOST_DESCRIBE_STRUCT(Caracter, (), (caracter))
BRINVEL_TECLA_SIN_DATOS(Enter)
BRINVEL_TECLA_SIN_DATOS(Tab)
BRINVEL_TECLA_SIN_DATOS(Retroceso)
BRINVEL_TECLA_SIN_DATOS(Escape)
BRINVEL_TECLA_SIN_DATOS(Espacio)
BRINVEL_TECLA_SIN_DATOS(Suprimir)
BRINVEL_TECLA_SIN_DATOS(Insertar)
BRINVEL_TECLA_SIN_DATOS(Inicio)
BRINVEL_TECLA_SIN_DATOS(Fin)
BRINVEL_TECLA_SIN_DATOS(RePag)
BRINVEL_TECLA_SIN_DATOS(AvPag)
BRINVEL_TECLA_SIN_DATOS(Izquierda)
BRINVEL_TECLA_SIN_DATOS(Derecha)
BRINVEL_TECLA_SIN_DATOS(Arriba)
BRINVEL_TECLA_SIN_DATOS(Abajo)
struct F {
    uint8_t numero = 0;  // 1 to 12 as the technician sends it
    bool operator==(const F&) const = default;
};
BOOST_DESCRIBE_STRUCT(F, (), (numero))
#undef BRINVEL_TECLA_SIN_DATOS
}  // namespace tecla

using TeclaRemota =
    std::variant<tecla::Caracter, tecla::Enter, tecla::Tab, tecla::Retroceso, tecla::Escape, tecla::Espacio,
                 tecla::Suprimir, tecla::Insertar, tecla::Inicio, tecla::Fin, tecla::RePag, tecla::AvPag,
                 tecla::Izquierda, tecla::Derecha, tecla::Arriba, tecla::Abajo, tecla::F>;

// 0: the technician's first message.
struct Saludo {
    uint32_t version = VERSION_PROTOCOLO;
    std::string nombre;
    std::string clave;            // as typed, may be empty
    uint32_t textura_maxima = 0;  // largest texture side of the technician's viewer
    std::string codigo;           // the technician computer's own code, empty when none
    bool operator==(const Saludo&) const = default;
};
BOOST_DESCRIBE_STRUCT(Saludo, (), (version, nombre, clave, textura_maxima, codigo))

// 1: pointer position on the captured picture, 0 to 1.
struct Movimiento {
    float x = 0, y = 0;
    bool operator==(const Movimiento&) const = default;
};
BOOST_DESCRIBE_STRUCT(Movimiento, (), (x, y))

// 2
struct Boton {
    BotonRaton boton = BotonRaton::primario;
    bool pulsado = false;
    float x = 0, y = 0;
    bool operator==(const Boton&) const = default;
};
BOOST_DESCRIBE_STRUCT(Boton, (), (boton, pulsado, x, y))

// 3: wheel steps.
struct Rueda {
    int32_t dx = 0, dy = 0;
    bool operator==(const Rueda&) const = default;
};
BOOST_DESCRIBE_STRUCT(Rueda, (), (dx, dy))

// 4: held state of Control, Shift, Option and Command.
struct Modificadores {
    bool control = false, mayusculas = false, alt = false, comando = false;
    bool operator==(const Modificadores&) const = default;
};
BOOST_DESCRIBE_STRUCT(Modificadores, (), (control, mayusculas, alt, comando))

// 5
struct Tecla {
    TeclaRemota tecla;
    bool pulsada = false;
    bool operator==(const Tecla&) const = default;
};
BOOST_DESCRIBE_STRUCT(Tecla, (), (tecla, pulsada))

// 6: typed text to insert.
struct Texto {
    std::string texto;
    bool operator==(const Texto&) const = default;
};
BOOST_DESCRIBE_STRUCT(Texto, (), (texto))

// 7: index into Aceptacion::pantallas.
struct ElegirPantalla {
    uint32_t indice = 0;
    bool operator==(const ElegirPantalla&) const = default;
};
BOOST_DESCRIBE_STRUCT(ElegirPantalla, (), (indice))

// 8: the helped computer's answer to an accepted greeting.
struct Aceptacion {
    std::string equipo;
    std::vector<Pantalla> pantallas;
    bool control = false, archivos = false, portapapeles = false;
    std::string sistema;
    bool recordado = false;
    bool operator==(const Aceptacion&) const = default;
};
BOOST_DESCRIBE_STRUCT(Aceptacion, (), (equipo, pantallas, control, archivos, portapapeles, sistema, recordado))

// Decoding refuses more displays than a computer lists.
constexpr uint64_t maximo_elementos(const Aceptacion&, const std::vector<Pantalla>&) { return MAXIMO_PANTALLAS; }

// 9: the refusal, instead of Aceptacion.
struct Despedida {
    std::string texto;
    bool operator==(const Despedida&) const = default;
};
BOOST_DESCRIBE_STRUCT(Despedida, (), (texto))

// 10
struct Portapapeles {
    std::string texto;
    bool operator==(const Portapapeles&) const = default;
};
BOOST_DESCRIBE_STRUCT(Portapapeles, (), (texto))

// 11: the sender ends the session.
struct FinSesion {
    bool operator==(const FinSesion&) const = default;
};
BOOST_DESCRIBE_STRUCT(FinSesion, (), ())

// 12
struct Chat {
    std::string texto;
    bool operator==(const Chat&) const = default;
};
BOOST_DESCRIBE_STRUCT(Chat, (), (texto))

// 13: largest capture width in pixels, 0 = automatic.
struct Resolucion {
    uint32_t ancho = 0;
    bool operator==(const Resolucion&) const = default;
};
BOOST_DESCRIBE_STRUCT(Resolucion, (), (ancho))

// 14
struct InformeRed {
    bool presente = false, udp = false, ipv6_global = false, nat_estricto = false, firewall = false;
    bool operator==(const InformeRed&) const = default;
};
BOOST_DESCRIBE_STRUCT(InformeRed, (), (presente, udp, ipv6_global, nat_estricto, firewall))

// 15: a shell command line for the helped computer.
struct Comando {
    uint32_t id = 0;
    std::string comando;
    bool operator==(const Comando&) const = default;
};
BOOST_DESCRIBE_STRUCT(Comando, (), (id, comando))

// 16
struct RespuestaComando {
    uint32_t id = 0;
    std::string texto;
    std::optional<int32_t> codigo;  // exit code
    bool operator==(const RespuestaComando&) const = default;
};
BOOST_DESCRIBE_STRUCT(RespuestaComando, (), (id, texto, codigo))

using Mensaje =
    std::variant<Saludo, Movimiento, Boton, Rueda, Modificadores, Tecla, Texto, ElegirPantalla, Aceptacion, Despedida,
                 Portapapeles, FinSesion, Chat, Resolucion, InformeRed, Comando, RespuestaComando>;

// Pointer, wheel, modifiers, keys and typed text: the technician's hands on
// the helped computer, which only control lets through.
bool es_entrada(const Mensaje& m);

// What opens a file stream, after its kind byte: the name on the sending
// computer (last path component) and the size announced.
struct EncabezadoArchivo {
    std::string nombre;
    uint64_t tamano = 0;
    bool operator==(const EncabezadoArchivo&) const = default;
};
BOOST_DESCRIBE_STRUCT(EncabezadoArchivo, (), (nombre, tamano))

// Instantiated once, in mensaje.cpp.
extern template void codificar_en<Mensaje>(std::vector<uint8_t>&, const Mensaje&);
extern template std::vector<uint8_t> codificar<Mensaje>(const Mensaje&);
extern template Resultado<Mensaje> decodificar<Mensaje>(std::span<const uint8_t>);

}  // namespace brinvel

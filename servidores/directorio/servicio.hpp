// What the directory answers, apart from the network: registration, lookup
// and the lookup rate per client address.
#pragma once

#include "almacen.hpp"
#include "clientes.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace brinvel::directorio {

struct OpcionesServicio {
    int64_t margen_ts = 300;             // how far a registration's time may be from ours, seconds
    int64_t vigencia = 900;              // a registration keeps a code online this long, seconds
    unsigned consultas_por_minuto = 30;  // per client address (IPv6: per /64)
    unsigned registros_por_minuto = 30;  // likewise
    // A code not registered again for this long is deleted by the sweep. Well
    // beyond `vigencia`, so that a computer that went offline is still
    // answered "not online" (410) rather than "no such code" (404).
    int64_t retencion = 7 * 24 * 3600;
    std::function<int64_t()> reloj;  // Unix seconds; the system clock when empty
};

struct Peticion {
    std::string metodo;
    std::string ruta;
    std::string cuerpo;
    std::string cliente;  // the client's IP address
    std::string clave;    // what limits count it under (clave_de_cliente); `cliente` when empty
};

struct Respuesta {
    unsigned estado = 500;
    std::string cuerpo;     // JSON, or empty
    std::string detalle;    // for the log: never a whole key or signature
    bool registrar = true;  // false for a refusal repeated within its window: one log line per burst
};

class Servicio {
public:
    Servicio(Almacen& almacen, OpcionesServicio opciones);
    Respuesta atender(const Peticion& p);

    // Deletes the codes not registered again within `retencion`; how many went.
    Resultado<size_t> barrer();

private:
    Respuesta registrar(const std::string& cuerpo, const std::string& clave);
    Respuesta consultar(const std::string& codigo, const std::string& clave);
    int64_t ahora() const;

    Almacen& almacen_;
    OpcionesServicio op_;
    LimitadorVentana consultas_;
    LimitadorVentana registros_;
};

// The first digits of a key or signature, enough to tell entries apart in a log.
std::string abreviar(const std::string& hex);

}  // namespace brinvel::directorio

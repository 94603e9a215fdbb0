// What the directory answers, apart from the network: registration, lookup
// and the lookup rate per client address.
#pragma once

#include "almacen.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace brinvel::directorio {

struct OpcionesServicio {
    int64_t margen_ts = 300;                // how far a registration's time may be from ours, seconds
    int64_t vigencia = 900;                 // a registration keeps a code online this long, seconds
    unsigned consultas_por_minuto = 30;     // per client address
    std::function<int64_t()> reloj;         // Unix seconds; the system clock when empty
};

struct Peticion {
    std::string metodo;
    std::string ruta;
    std::string cuerpo;
    std::string cliente;  // the client's IP address
};

struct Respuesta {
    unsigned estado = 500;
    std::string cuerpo;   // JSON, or empty
    std::string detalle;  // for the log: never a whole key or signature
};

// Lookups per address in fixed one-minute windows.
class Limitador {
public:
    explicit Limitador(unsigned por_minuto) : por_minuto_(por_minuto) {}
    bool admitir(const std::string& cliente, int64_t ahora);

private:
    struct Ventana {
        int64_t inicio;
        unsigned cuenta;
    };
    unsigned por_minuto_;
    std::mutex m_;
    std::unordered_map<std::string, Ventana> ventanas_;
};

class Servicio {
public:
    Servicio(Almacen& almacen, OpcionesServicio opciones);
    Respuesta atender(const Peticion& p);

private:
    Respuesta registrar(const std::string& cuerpo);
    Respuesta consultar(const std::string& codigo, const std::string& cliente);
    int64_t ahora() const;

    Almacen& almacen_;
    OpcionesServicio op_;
    Limitador limitador_;
};

// The first digits of a key or signature, enough to tell entries apart in a log.
std::string abreviar(const std::string& hex);

}  // namespace brinvel::directorio

#include "estado/demo.hpp"

#include "directorio/codigos.hpp"
#include "estado/llaves.hpp"

#include <sodium.h>

namespace brinvel {

namespace {

uint64_t restar(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

}  // namespace

Acceso acceso_demo(uint64_t ahora, uint8_t n, std::string tecnico, bool control, bool archivos, bool portapapeles,
                   uint64_t dias) {
    std::array<uint8_t, 32> semilla;
    semilla.fill(n);
    const LlaveSecreta llave(semilla);
    sodium_memzero(semilla.data(), semilla.size());
    Acceso a;
    a.llave = direccion_de_llave(llave.publica());
    a.tecnico = std::move(tecnico);
    a.desde = dias > UINT64_MAX / 86'400 ? 0 : restar(ahora, dias * 86'400);
    a.ultimo = restar(ahora, uint64_t{n} * 3'600);
    a.permisos = Permisos{control, archivos, portapapeles};
    return a;
}

EntradaConsola::Paso paso_demo(uint64_t id, std::string comando, std::string motivo, EstadoPaso estado,
                               std::string salida, bool con_codigo) {
    EntradaConsola::Paso p;
    p.id = id;
    p.comando = std::move(comando);
    p.motivo = std::move(motivo);
    p.salida = std::move(salida);
    if (con_codigo) p.codigo = 0;
    p.de_ia = true;
    p.es_captura = false;
    p.estado = estado;
    return p;
}

}  // namespace brinvel

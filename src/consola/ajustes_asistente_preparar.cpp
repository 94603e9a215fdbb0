// The assistant section's preparation, run every frame before it is drawn.
#include "consola/ajustes_asistente.hpp"

#include "asistente/llave_ia.hpp"
#include "base/modo_captura_ventana.hpp"
#include "consola/modelos_ia.hpp"
#include "estado/estado.hpp"

#include <mutex>

namespace brinvel {

namespace {

Proveedor como_mostrado(Proveedor p) { return p == Proveedor::Otro ? Proveedor::Claude : p; }

}  // namespace

const std::vector<ModeloDisponible>& modelos_demo() {
    static const std::vector<ModeloDisponible> lista = {
        {"claude-opus-5", "Claude Opus 5"},
        {"claude-sonnet-5", "Claude Sonnet 5"},
        {"claude-haiku-4-5", "Claude Haiku 4.5"},
    };
    return lista;
}

void aplicar_llave_validada(const EntornoUi& entorno, MemoriaAsistente& asistente, MemoriaConsola& consola) {
    std::optional<std::pair<Proveedor, std::string>> validada;
    {
        std::lock_guard l(asistente.modelos_ia->cerrojo);
        validada = std::exchange(asistente.modelos_ia->validada, std::nullopt);
    }
    if (!validada) return;
    auto r = guardar_llave_ia(validada->first, validada->second);
    if (!r) {
        std::lock_guard l(asistente.modelos_ia->cerrojo);
        asistente.modelos_ia->estado = {EstadoModelos::Tipo::Error,
                                        "No se pudo guardar la API key: " + r.error().mostrar()};
        return;
    }
    asistente.campo_llave.clear();
    asistente.cambiando_llave = false;
    cambiar_proveedor(entorno, asistente, consola, validada->first, std::move(validada->second));
}

PreparacionAsistente preparar_asistente(const EntornoUi& entorno, MemoriaAsistente& asistente,
                                        MemoriaConsola& consola) {
    PreparacionAsistente p;
    p.en_captura = en_modo_captura_ventana();
    const Proveedor configurado = como_mostrado(entorno.ajustes->ia.proveedor);
    p.mostrado = asistente.proveedor_elegido ? como_mostrado(*asistente.proveedor_elegido) : configurado;
    if (asistente.proveedor_elegido && p.mostrado != configurado) {
        if (!p.en_captura) p.llave = leer_llave_ia(p.mostrado);
    } else {
        p.llave = asistente.llave_ia;
    }

    aplicar_llave_validada(entorno, asistente, consola);

    {
        std::lock_guard l(asistente.modelos_ia->cerrojo);
        p.estado = asistente.modelos_ia->estado;
        p.lista = asistente.modelos_ia->listas[indice_lista(p.mostrado)];
    }
    p.cargando = p.estado.tipo == EstadoModelos::Tipo::Cargando;

    // A failed load stays failed until a provider click, "Cambiar" or
    // "Quitar" sets the status back to Inactivo.
    const bool reposo = p.estado.tipo == EstadoModelos::Tipo::Inactivo || p.estado.tipo == EstadoModelos::Tipo::Listo;
    if (!p.en_captura && reposo && p.llave && !p.lista) {
        cargar_modelos(entorno, asistente, p.mostrado, *p.llave, false);
        p.cargando = true;
    }
    if (p.en_captura && p.llave && !p.lista) p.lista = modelos_demo();
    return p;
}

}  // namespace brinvel

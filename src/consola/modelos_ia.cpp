#include "consola/modelos_ia.hpp"

#include "asincronia/tarea.hpp"
#include "asistente/modelos.hpp"
#include "estado/aviso_guardado.hpp"
#include "estado/conversacion.hpp"

namespace brinvel {

void cargar_modelos(const EntornoUi& entorno, MemoriaAsistente& asistente, Proveedor proveedor, std::string llave,
                    bool validar) {
    {
        std::lock_guard l(asistente.modelos_ia->cerrojo);
        asistente.modelos_ia->estado = {EstadoModelos::Tipo::Cargando, ""};
    }
    lanzar(entorno.runtime->ejecutor(), listar_modelos(entorno.runtime->bloqueante(), std::move(llave), proveedor,
                                                       validar, asistente.modelos_ia, entorno.compartido.contexto));
}

void cambiar_proveedor(const EntornoUi& entorno, MemoriaAsistente& asistente, MemoriaConsola& consola,
                       Proveedor proveedor, std::optional<std::string> llave) {
    Config& ia = entorno.ajustes->ia;
    const Proveedor configurado = ia.proveedor == Proveedor::Otro ? Proveedor::Claude : ia.proveedor;
    if (proveedor != configurado) {
        ia.modelo.clear();
        ia.proveedor = proveedor;
    }
    std::optional<std::vector<ModeloDisponible>> lista;
    {
        std::lock_guard l(asistente.modelos_ia->cerrojo);
        lista = asistente.modelos_ia->listas[indice_lista(proveedor)];
    }
    if (lista) ia.modelo = elegir_modelo(proveedor, *lista, ia.modelo);
    avisar_si_no_se_guardo(entorno.compartido, guardar_ajustes(*entorno.ajustes));
    asistente.llave_ia = std::move(llave);
    consola.modo_ia = asistente.llave_ia.has_value();
    asistente.proveedor_elegido.reset();
    std::shared_ptr<Conversacion> vieja;  // dropped after the lock
    con_estado(entorno.compartido, [&](Estado& e) { vieja = std::move(e.asistente.conversacion); });
    entorno.compartido.pedir_repintado();
}

}  // namespace brinvel

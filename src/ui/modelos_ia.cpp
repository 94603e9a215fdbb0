#include "ui/modelos_ia.hpp"

#include "asistente/modelos.hpp"
#include "asincronia/tarea.hpp"
#include "estado/aviso_guardado.hpp"
#include "estado/conversacion.hpp"
#include "ui/app.hpp"

namespace brinvel {

void cargar_modelos(App& app, std::shared_ptr<ContextoUi> contexto, Proveedor proveedor, std::string llave,
                    bool validar) {
    {
        std::lock_guard l(app.modelos_ia->cerrojo);
        app.modelos_ia->estado = {EstadoModelos::Tipo::Cargando, ""};
    }
    lanzar(app.runtime->ejecutor(), listar_modelos(app.runtime->bloqueante(), std::move(llave), proveedor, validar,
                                                   app.modelos_ia, std::move(contexto)));
}

void cambiar_proveedor(App& app, Proveedor proveedor, std::optional<std::string> llave) {
    Config& ia = app.ajustes.ia;
    const Proveedor configurado = ia.proveedor == Proveedor::Otro ? Proveedor::Claude : ia.proveedor;
    if (proveedor != configurado) {
        ia.modelo.clear();
        ia.proveedor = proveedor;
    }
    std::optional<std::vector<ModeloDisponible>> lista;
    {
        std::lock_guard l(app.modelos_ia->cerrojo);
        lista = app.modelos_ia->listas[indice_lista(proveedor)];
    }
    if (lista) ia.modelo = elegir_modelo(proveedor, *lista, ia.modelo);
    avisar_si_no_se_guardo(app.compartido, guardar_ajustes(app.ajustes));
    app.llave_ia = std::move(llave);
    app.consola.modo_ia = app.llave_ia.has_value();
    app.proveedor_elegido.reset();
    std::shared_ptr<Conversacion> vieja;  // dropped after the lock
    con_estado(app.compartido, [&](Estado& e) { vieja = std::move(e.conversacion); });
    app.compartido.pedir_repintado();
}

}  // namespace brinvel

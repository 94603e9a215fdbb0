// The home screen's connect card ("Conectar a otro equipo"), its recents
// rows, and the connecting window with "Cancelar".
#pragma once

#include "asincronia/tarea.hpp"
#include "estado/estado.hpp"
#include "piezas/entorno_ui.hpp"
#include "red/peticion_conexion.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace brinvel {

namespace nodo {
class Nodo;
}

// What the connect card keeps between frames, and the connect task it started.
struct MemoriaConectar {
    std::string campo_direccion;
    std::string campo_clave;
    std::optional<std::string> error_conexion;  // shown under the card
    // The target and id of the history or recents entry that prefilled the card.
    std::optional<std::pair<std::string, std::string>> entrada_previa;
    // The normalised code typed for this connection; taken when it is recorded.
    std::optional<std::string> codigo_marcado;
    std::optional<Tarea> tarea_conexion;
    bool enfocar_clave = false;  // the key field takes the focus on the next frame
    // The connection now open was recorded in the history; a new Conectar clears it.
    bool conexion_registrada = false;
};

struct DecisionConectar {
    enum class Tipo { Error, EnfocarClave, Iniciar };
    Tipo tipo = Tipo::Error;
    std::string error;
    PeticionConexion peticion;
};

// The Conectar rule over the card's fields and the history.
DecisionConectar decidir_conexion(const EntornoUi& entorno, const MemoriaConectar& m);

// The Conectar action: without an endpoint it does nothing.
void accion_conectar(const EntornoUi& entorno, MemoriaConectar& m);

// Starts the connect task and keeps its handle in MemoriaConectar.tarea_conexion.
void lanzar_conexion(const EntornoUi& entorno, MemoriaConectar& m, std::shared_ptr<nodo::Nodo> nodo,
                     const PeticionConexion& p);

// Prefills the card from a history entry.
void preparar_conexion(MemoriaConectar& m, const std::string& texto_campo, const std::string& id);

// The card's content after its heading; `hay_nodo`/`conectando` from this
// frame's copy. True when "Ver todo el historial" was clicked.
bool tarjeta_conectar(const EntornoUi& entorno, MemoriaConectar& m, bool hay_nodo, bool conectando);

// The connecting window's content; true when "Cancelar" was clicked.
bool ventana_conectando(const std::string& texto_fase, ContextoUi& ui);

// "Cancelar": aborts the task and, in one hold, clears what it set up.
void cancelar_conexion(MemoriaConectar& m, const Compartido& compartido);

}  // namespace brinvel

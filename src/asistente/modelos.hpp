// The providers' model lists and the validation of a new API key, kept for
// the settings in one shared store.
#pragma once

#include "asincronia/runtime.hpp"
#include "estado/ajustes.hpp"
#include "estado/contexto_ui.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brinvel {

struct ModeloDisponible {
    std::string id;
    std::string display_name;  // the id when the provider gives none
    bool operator==(const ModeloDisponible&) const = default;
};

struct EstadoModelos {
    enum class Tipo { Inactivo, Cargando, Listo, Error };
    Tipo tipo = Tipo::Inactivo;
    std::string texto;  // the error, for Error
    bool operator==(const EstadoModelos&) const = default;
};

// One per program; the mutex is held only for a copy or one change.
struct ModelosIa {
    std::mutex cerrojo;
    std::array<std::optional<std::vector<ModeloDisponible>>, 2> listas;  // Anthropic, DeepSeek
    std::optional<std::pair<Proveedor, std::string>> validada;           // accepted, not yet saved
    EstadoModelos estado;
};

// 0 for Claude and Otro (the Anthropic account), 1 for DeepSeek.
size_t indice_lista(Proveedor proveedor);

std::optional<ModeloDisponible> leer_modelo(const nlohmann::json& entrada);

// The configured model when listed, else the default when listed, else the
// first entry, else the default.
std::string elegir_modelo(Proveedor proveedor, const std::vector<ModeloDisponible>& lista,
                          std::string_view configurado);

// Asks the provider for the account's models; the outcome lands in `modelos`
// (with `validar`, an accepted key becomes `validada`), then a repaint.
boost::asio::awaitable<void> listar_modelos(PoolBloqueante& pool, std::string llave, Proveedor proveedor, bool validar,
                                            std::shared_ptr<ModelosIa> modelos, std::shared_ptr<ContextoUi> contexto,
                                            std::chrono::milliseconds limite = std::chrono::seconds(15));

}  // namespace brinvel

// The own-computer card: the code to read out, the session key with its
// minutes left, the full address, the directory status, copy buttons.
#pragma once

#include "directorio/en_directorio.hpp"
#include "estado/contexto_ui.hpp"
#include "red/clave.hpp"
#include "ui/inicio.hpp"

#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brinvel {

using Instante = std::chrono::steady_clock::time_point;

// The last copy made on this card: "codigo" or "id", and when.
struct Copiado {
    std::string marca;
    Instante instante;
};

// What the card shows, copied from Estado in the same frame.
struct DatosTarjetaEquipo {
    std::optional<std::string> direccion;
    std::optional<std::string> codigo;
    std::string clave;
    EnDirectorio en_directorio = EnDirectorio::Activando;
    std::chrono::nanoseconds restante{0};
};

struct FilaDirectorio {
    std::string_view palabra;
    ImU32 color;
    std::string_view ayuda;
};

FilaDirectorio fila_directorio(EnDirectorio en_directorio);

// Minutes shown for the key's time left: whole seconds rounded up to
// minutes, and never 0.
uint64_t minutos_clave(std::chrono::nanoseconds restante);

// True for 1.5 s after a copy with `marca`.
bool recien_copiado(const std::optional<Copiado>& copiado, std::string_view marca, Instante ahora);

struct AccionTarjetaEquipo {
    bool nueva_clave = false;
};

// Draws the card's content; copies go straight to the clipboard and `copiado`.
AccionTarjetaEquipo tarjeta_este_equipo(const DescriptorTarjeta& d, const DatosTarjetaEquipo& datos,
                                        std::optional<Copiado>& copiado, ContextoUi& ui);

}  // namespace brinvel

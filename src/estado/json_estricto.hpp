// Reading the program's JSON files: a key given twice in one object is an
// error, unknown keys are skipped, and a record may come as an object or as
// an array of its values in field order.
#pragma once

#include "base/error.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace brinvel::json {

using Valor = nlohmann::json;

// Parses `texto`: white space around one value, nothing else after it, no
// repeated key in any object.
Resultado<Valor> analizar(std::string_view texto);

// Thrown by the readers below; caught where a whole file is read.
struct Fallo {
    std::string texto;
};

[[noreturn]] void fallar(std::string texto);

std::string leer_texto(const Valor& v);
bool leer_booleano(const Valor& v);
uint64_t leer_u64(const Valor& v);
uint32_t leer_u32(const Valor& v);

// Reads one record named `nombre` with fields `campos`: from an object (keys
// in any order, unknown ones skipped) or from an array of values in field
// order (no more than there are fields). With `todos`, every field must be
// present. `campo(i, valor)` receives each field given.
void leer_registro(const Valor& v, std::string_view nombre, std::initializer_list<std::string_view> campos, bool todos,
                   const std::function<void(size_t, const Valor&)>& campo);

// Reads a list, calling `elemento` for each item in order.
void leer_lista(const Valor& v, const std::function<void(const Valor&)>& elemento);

}  // namespace brinvel::json

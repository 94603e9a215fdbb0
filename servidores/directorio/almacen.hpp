// The directory's store: which key holds which code, on SQLite.
#pragma once

#include "base/error.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace brinvel::directorio {

struct Entrada {
    std::string llave;  // 64 lower-case hex digits
    unsigned variante = 0;
    int64_t visto = 0;  // Unix seconds of the last registration
    int64_t ts = 0;     // the client's time of that registration
};

class Almacen {
public:
    // Opens (creating when needed) the database at `ruta`; ":memory:" works.
    static Resultado<std::unique_ptr<Almacen>> abrir(const std::string& ruta);
    ~Almacen();
    Almacen(const Almacen&) = delete;
    Almacen& operator=(const Almacen&) = delete;

    Resultado<std::optional<Entrada>> buscar(const std::string& codigo);

    // Stores `codigo` for the entry's key unconditionally, dropping the key's
    // other codes.
    Resultado<void> guardar(const std::string& codigo, const Entrada& e);

    // Registration as one step: `Ocupado` when another key holds the code,
    // `Anterior` when the key already registered with a later client time (an
    // old request played again); else stores like `guardar`.
    enum class Guardado { Hecho, Ocupado, Anterior };
    Resultado<Guardado> registrar(const std::string& codigo, const Entrada& e);

    // Deletes the entries last registered before `instante`; how many.
    Resultado<size_t> borrar_vistos_antes(int64_t instante);

private:
    Almacen() = default;
    Resultado<void> ejecutar(const char* sql);
    Resultado<std::optional<Entrada>> buscar_sin_cerrojo(const std::string& codigo);
    Resultado<std::optional<int64_t>> ts_de_llave(const std::string& llave);
    Resultado<void> guardar_sin_cerrojo(const std::string& codigo, const Entrada& e);

    std::mutex m_;
    sqlite3* db_ = nullptr;
};

}  // namespace brinvel::directorio

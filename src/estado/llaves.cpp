#include "estado/llaves.hpp"

#include "base/archivo.hpp"
#include "base/carpeta.hpp"
#include "directorio/codigos.hpp"

#include <sodium.h>

#include <optional>
#include <stdexcept>

namespace brinvel {

namespace {

using Bytes32 = std::array<uint8_t, 32>;

// The file's 32 bytes, or nothing when it is unreadable or of another length.
std::optional<Bytes32> leer_llave(const std::filesystem::path& ruta) {
    auto datos = leer_archivo(ruta);
    if (!datos) return std::nullopt;
    std::optional<Bytes32> llave;
    if (datos->size() == 32) {
        llave.emplace();
        std::copy(datos->begin(), datos->end(), llave->begin());
    }
    sodium_memzero(datos->data(), datos->size());
    return llave;
}

void escribir_llave(const std::filesystem::path& ruta, const Bytes32& llave) {
    if (auto r = crear_carpeta_privada(ruta.parent_path()); !r || !*r) return;
    (void)escribir_archivo(ruta, std::string_view(reinterpret_cast<const char*>(llave.data()), llave.size()),
                           ModoArchivo::Privado);
}

// Wipes a temporary copy of key bytes when it goes out of scope.
struct Borrado {
    std::optional<Bytes32>& b;
    ~Borrado() {
        if (b) sodium_memzero(b->data(), b->size());
    }
};

}  // namespace

std::filesystem::path ruta_respaldo_llave() { return carpeta_datos() / ARCHIVO_RESPALDO_LLAVE; }

void guardar_respaldo_llave(std::span<const uint8_t, 32> llave) {
    Bytes32 copia;
    std::copy(llave.begin(), llave.end(), copia.begin());
    escribir_llave(ruta_respaldo_llave(), copia);
    sodium_memzero(copia.data(), copia.size());
}

LlaveSecreta cargar_llave_equipo() {
    iniciar_sodio();
    const auto ruta_llave = carpeta_datos() / ARCHIVO_LLAVE;
    std::optional<Bytes32> llave = leer_llave(ruta_llave);
    std::optional<Bytes32> respaldo = leer_llave(ruta_respaldo_llave());
    Borrado b1{llave}, b2{respaldo};

    if (llave) {
        if (!respaldo || sodium_memcmp(respaldo->data(), llave->data(), 32) != 0) guardar_respaldo_llave(*llave);
        return LlaveSecreta(*llave);
    }
    if (respaldo) {
        escribir_llave(ruta_llave, *respaldo);
        return LlaveSecreta(*respaldo);
    }
    llave.emplace();
    randombytes_buf(llave->data(), llave->size());
    escribir_llave(ruta_llave, *llave);
    guardar_respaldo_llave(*llave);
    return LlaveSecreta(*llave);
}

std::string clave_aleatoria() {
    iniciar_sodio();
    std::string clave(6, ' ');
    for (auto& c : clave) c = ALFABETO[randombytes_uniform(static_cast<uint32_t>(ALFABETO.size()))];
    return clave;
}

}  // namespace brinvel

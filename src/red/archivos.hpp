// Files between the two computers of a session: one file per unidirectional
// stream (kind byte, header frame, raw bytes), each shown as one entry of
// Estado.transferencias that only its own task changes.
#pragma once

#include "estado/estado.hpp"
#include "nodo/nodo.hpp"
#include "proto/flujos.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "proto/flujos.hpp"

namespace brinvel {

inline constexpr size_t TAM_TROZO = 262'144;
inline constexpr std::chrono::milliseconds INTERVALO_PROGRESO{150};
inline constexpr size_t MAX_CARACTERES_NOMBRE = 150;
// A header body holds the name and the size: room for the longest name a
// file system gives (255 UTF-16 units as UTF-8) and the fixed fields.
inline constexpr uint32_t MAX_ENCABEZADO_ARCHIVO = 1024;
// Names checked for one file before the reception gives up: the highest counter.
inline constexpr uint64_t MAX_INTENTOS_NOMBRE = 100'000;
// A file is received under this prefix and its chosen name, in the same
// folder, and renamed to that name once complete, so that a reception cut
// short (the program killed) never leaves a partial file under a real name.
// A cleaned name never starts with a dot, so no received name has this form;
// one left behind is removed, and shown as failed, at the next start.
inline constexpr std::string_view PREFIJO_PARCIAL = ".brinvel-parcial-";
// The error of a reception found cut short at start.
inline constexpr std::string_view ERROR_INTERRUMPIDA =
    "transferencia interrumpida: el programa se cerró antes de terminarla";
// Files a session receives at once; further streams wait to be accepted.
inline constexpr size_t MAX_RECEPCIONES_A_LA_VEZ = 8;
// Finished entries kept in the list; older ones go as new ones come.
inline constexpr size_t MAX_ENTRADAS_TERMINADAS = 200;
// A file name holds 255 bytes; room is kept for the partial prefix and the
// longest counter " (n)".
inline constexpr size_t MAX_BYTES_NOMBRE = 255 - PREFIJO_PARCIAL.size() - std::string_view(" (100000)").size();

// Sends the file at `ruta` on its own stream; the outcome is in its entry.
boost::asio::awaitable<void> enviar_archivo(std::shared_ptr<nodo::Conexion> conexion, std::filesystem::path ruta,
                                            Compartido compartido);

// Receives one file from a stream whose kind byte was already read.
boost::asio::awaitable<Resultado<void>> recibir_archivo(nodo::Recepcion flujo, Compartido compartido);

// Helped side: hands file streams to `recibir_archivo` while the connection
// yields streams; without the permission every stream is stopped with code 0.
boost::asio::awaitable<void> aceptar_archivos(std::shared_ptr<nodo::Conexion> conexion, bool archivos,
                                              Compartido compartido);

// At start: removes the partial files that an earlier run left in `carpeta`
// (none whose reception still runs) and lists each in the transfers as a
// failed reception.
void recoger_recepciones_interrumpidas(const std::filesystem::path& carpeta, const Compartido& compartido);

// "Brinvel" in the user's download folder (not created here).
std::filesystem::path carpeta_recibidos();

// The same rule with its inputs given: the desktop's download folder (may be
// null), the home folder when known, and the temporary folder.
std::filesystem::path carpeta_recibidos_de(const char* descargas, const std::optional<std::filesystem::path>& personal,
                                           const std::filesystem::path& temporal);

// "CON", "PRN", "AUX" or "NUL", exactly.
bool es_nombre_reservado(std::string_view nombre);

// A received name made safe as one file name in the received folder.
std::string limpiar_nombre(std::string_view nombre);

// The name to announce for `ruta`: its last component as text.
std::string nombre_para_enviar(const std::filesystem::path& ruta);

}  // namespace brinvel

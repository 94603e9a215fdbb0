// The helped computer's side of an incoming connection: the handshake (key
// test with lockout, remembered access, the person's answer) and, once
// accepted, the session.
//
// The busy check and a reservation of the incoming slot are taken in one hold
// of Estado, and the reservation stays until this task installs its session
// or gives up: two technicians can never both pass the check.
#pragma once

#include "estado/estado.hpp"
#include "red/entorno.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brinvel {

struct ControlClaves;

namespace nodo {
class Conexion;
class FlujoEnvio;
class Intento;
}  // namespace nodo

inline constexpr size_t MAXIMO_NOMBRE_TECNICO = 60;
inline constexpr std::string_view SISTEMA_PROPIO = "linux";

inline constexpr std::string_view TEXTO_OTRA_VERSION =
    "El otro equipo tiene otra versión del programa; actualice ambos.";
inline constexpr std::string_view TEXTO_OCUPADO = "El equipo ya está atendiendo otra solicitud.";
inline constexpr std::string_view TEXTO_PIDE_CLAVE = "Este equipo pide la clave.";
inline constexpr std::string_view TEXTO_CLAVE_INCORRECTA = "Clave incorrecta.";
inline constexpr std::string_view TEXTO_NO_ACEPTO = "La persona del equipo no aceptó la conexión.";
inline constexpr std::string_view TEXTO_CLAVE_CAMBIADA =
    "La clave cambió: hubo demasiados intentos con claves equivocadas.";

// "Se bloqueó {} min a un equipo que probó claves equivocadas."
std::string texto_aviso_bloqueo(uint64_t minutos);

// Several locks told together: "Se bloquearon {} equipos que probaron claves
// equivocadas, hasta por {} min."; one alone is told as above.
std::string texto_aviso_bloqueos(uint32_t cuantos, uint64_t minutos);

// "Demasiados intentos fallidos. Intente de nuevo en {} min."
std::string texto_demasiados_intentos(uint64_t minutos);

// Runs the whole handshake of one incoming attempt and, on acceptance, the session.
boost::asio::awaitable<void> atender_conexiones(std::shared_ptr<nodo::Intento> intento, Compartido compartido,
                                                std::shared_ptr<ControlClaves> claves, EntornoCompartido entorno);

// Returns once the chosen path is direct, the connection has ended, or
// `tiempos.ruta_directa` has passed, looking every `tiempos.sondeo_ruta`.
boost::asio::awaitable<void> esperar_ruta_directa(const nodo::Conexion& conexion, const TiemposRed& tiempos);

// Writes and finishes the refusal, then waits for the peer to close; all within `limite`.
boost::asio::awaitable<void> enviar_despedida(nodo::FlujoEnvio& envio, nodo::Conexion& conexion, std::string texto,
                                              std::chrono::milliseconds limite);

// ---- The incoming slot ----

// A session, a request or another task's reservation.
bool entrante_ocupado(const Estado& e);

// Busy check and reservation in one step (Estado held): the ticket, or none when busy.
std::optional<uint64_t> reservar_entrante(Estado& e);

// Drops the reservation only when it is still this ticket's.
void soltar_reserva(Estado& e, uint64_t ticket);

// Holds a reservation and gives it up when dropped, unless it was used.
class ReservaEntrante {
public:
    ReservaEntrante() = default;
    ReservaEntrante(Compartido compartido, uint64_t ticket) : compartido_(std::move(compartido)), ticket_(ticket) {}
    ReservaEntrante(ReservaEntrante&& o) noexcept
        : compartido_(std::move(o.compartido_)), ticket_(std::exchange(o.ticket_, std::nullopt)) {}
    ReservaEntrante& operator=(ReservaEntrante&& o) noexcept;
    ReservaEntrante(const ReservaEntrante&) = delete;
    ~ReservaEntrante();

    // Gives it up inside a hold the caller already has.
    void soltar_en(Estado& e);

private:
    std::optional<Compartido> compartido_;
    std::optional<uint64_t> ticket_;
};

}  // namespace brinvel

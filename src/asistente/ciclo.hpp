// The agent loop: one technician message to the model, and the model's tool
// requests worked through until it answers without one. It reaches the
// technician only through Estado and the helped computer only through
// remote command requests.
#pragma once

#include "asistente/registros.hpp"
#include "base/error.hpp"
#include "estado/estado.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinvel {

struct Conversacion;

inline constexpr uint32_t TOPE_PASOS = 25;

// What the loop uses of the outside: production wires the provider, the
// remote command request and the screen capture; tests script them.
struct ServiciosAsistente {
    std::function<boost::asio::awaitable<Resultado<RespuestaIa>>(Conversacion&)> pedir_ia;
    std::function<boost::asio::awaitable<ResultadoComando>(Compartido, std::string, std::optional<uint64_t>)>
        pedir_comando;
    std::function<std::optional<std::vector<uint8_t>>(const Compartido&)> captura;
};

// One run (`corrida` is Estado.asistente.corrida_asistente as the panel read it when it
// appended the question). Every change it makes to Estado is skipped once a
// stop or a reset has moved that number on.
boost::asio::awaitable<void> ciclo_asistente(std::string texto, std::optional<std::vector<uint8_t>> imagen,
                                             Compartido compartido, std::shared_ptr<Conversacion> conversacion,
                                             uint64_t corrida, ServiciosAsistente servicios);

// The task the panel starts: the run, then "Pensando…" and the batch cleared.
// An unexpected failure ends the run with a note; an abort ends it silently.
boost::asio::awaitable<void> correr_asistente(std::string texto, std::optional<std::vector<uint8_t>> imagen,
                                              Compartido compartido, std::shared_ptr<Conversacion> conversacion,
                                              uint64_t corrida, ServiciosAsistente servicios);

// Owes `texto` to every id (the caller holds the conversation's lock).
void registrar_resultados_pendientes(Conversacion& conversacion, const std::vector<std::string>& ids,
                                     std::string_view texto);

// The stop's task: waits for the conversation the stopped run released and
// owes every id of its batch the stop text. Its place in the conversation's
// line is taken when it is called, before the task starts.
boost::asio::awaitable<void> registrar_detencion(std::vector<std::string> ids,
                                                 std::shared_ptr<Conversacion> conversacion);

// The result text of a command step.
std::string texto_resultado(const ResultadoComando& r);

}  // namespace brinvel

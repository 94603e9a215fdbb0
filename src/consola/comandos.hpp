// Running one shell command on the helped computer: a Comando on the
// outgoing session, and the RespuestaComando with the same id, which the
// session loop hands over through the session's map of pending commands.
#pragma once

#include "estado/estado.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brinvel {

inline constexpr std::chrono::seconds ESPERA_COMANDO{90};
// A well-behaved peer never sends more than 24 KiB; a modified one could
// send up to the frame limit, copied into every later model request.
inline constexpr size_t MAXIMO_SALIDA_RECIBIDA = 65536;

inline constexpr std::string_view SIN_SESION = "La sesión ya terminó; no se ejecutó.";
inline constexpr std::string_view SIN_RESPUESTA = "El equipo no devolvió la salida (¿se cortó la sesión?).";
inline constexpr std::string_view DETENIDO = "No se ejecutó: el técnico detuvo al asistente.";

// Sends `comando` unchanged and waits up to `espera` for its answer. Never
// fails: problems come back as a text without exit code. With `corrida`,
// the command is queued only while Estado.asistente.corrida_asistente still has that
// value (a stopped assistant run sends nothing more).
boost::asio::awaitable<ResultadoComando> pedir_comando(Compartido compartido, std::string comando,
                                                       std::optional<uint64_t> corrida = std::nullopt,
                                                       std::chrono::milliseconds espera = ESPERA_COMANDO);

// An answer's text cut to 64 KiB at a character boundary, with a note.
std::string recortar_salida(std::string texto);

// The first three lines joined with " / ", or "(sin salida)".
std::string resumen_salida(std::string_view salida);

// A command typed by hand, whose step (id `id`) the panel has appended.
boost::asio::awaitable<void> correr_comando_manual(std::string comando, Compartido compartido, uint64_t id,
                                                   std::chrono::milliseconds espera = ESPERA_COMANDO);

// The newest step with `id`, or null (the transcript was cleared).
EntradaConsola::Paso* buscar_paso(Estado& estado, uint64_t id);

}  // namespace brinvel

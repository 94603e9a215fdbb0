// One model request of a conversation: the Anthropic messages forms for
// Claude and Otro, the DeepSeek chat forms for DeepSeek. The caller holds
// the conversation's lock; on success the model's reply is appended to
// `mensajes`, on an error nothing is.
#pragma once

#include "asincronia/runtime.hpp"
#include "asistente/registros.hpp"
#include "base/error.hpp"
#include "tls/http.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>

namespace brinvel {

struct Conversacion;

boost::asio::awaitable<Resultado<RespuestaIa>> pedir_claude(PoolBloqueante& pool, Conversacion& conversacion,
                                                            std::chrono::milliseconds limite);
boost::asio::awaitable<Resultado<RespuestaIa>> pedir_deepseek(PoolBloqueante& pool, Conversacion& conversacion,
                                                              std::chrono::milliseconds limite);

// The one entry point of a model request.
boost::asio::awaitable<Resultado<RespuestaIa>> pedir_ia(PoolBloqueante& pool, Conversacion& conversacion,
                                                        std::chrono::milliseconds limite);

// The parts of each exchange that do not touch the network.
nlohmann::json cuerpo_claude(const Conversacion& conversacion);
Resultado<RespuestaIa> interpretar_claude(Conversacion& conversacion, const RespuestaHttp& respuesta);
nlohmann::json cuerpo_deepseek(const Conversacion& conversacion);
Resultado<RespuestaIa> interpretar_deepseek(Conversacion& conversacion, const RespuestaHttp& respuesta);

}  // namespace brinvel

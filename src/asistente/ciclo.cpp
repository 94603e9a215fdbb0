#include "asistente/ciclo.hpp"

#include "asistente/lectura.hpp"
#include "asistente/proveedor.hpp"
#include "base/texto.hpp"
#include "estado/conversacion.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <exception>
#include <utility>

namespace brinvel {

namespace {

using json = nlohmann::json;

constexpr std::string_view TEXTO_TOPE = "No se ejecutó: se llegó al tope de pasos; el técnico decidirá si sigue.";
constexpr std::string_view TEXTO_DETENIDO = "No se ejecutó: el técnico detuvo al asistente.";

// Applies `f` only while the run still owns the transcript; false when a stop
// or a reset came in between.
template <class F>
bool cambiar(const Compartido& c, uint64_t corrida, F&& f) {
    bool hecho = modificar(c, [&](Estado& e) {
        if (e.asistente.corrida_asistente != corrida) return false;
        f(e);
        return true;
    });
    return hecho;
}

EntradaConsola::Paso* paso_con_id(Estado& e, uint64_t id) {
    for (auto it = e.asistente.consola.rbegin(); it != e.asistente.consola.rend(); ++it)
        if (auto* p = std::get_if<EntradaConsola::Paso>(&it->valor); p && p->id == id) return p;
    return nullptr;
}

bool es_deepseek(const Conversacion& c) { return c.proveedor == Proveedor::DeepSeek; }

json resultado_herramienta(const std::string& id, json contenido, bool es_error) {
    return {{"type", "tool_result"}, {"tool_use_id", id}, {"content", std::move(contenido)}, {"is_error", es_error}};
}

void agregar_turno(Conversacion& c, const std::string& texto, std::optional<std::vector<uint8_t>> imagen) {
    auto debidos = std::exchange(c.resultados_pendientes, {});
    if (es_deepseek(c)) {
        for (auto& [id, t] : debidos) c.mensajes.push_back({{"role", "tool"}, {"tool_call_id", id}, {"content", t}});
        c.mensajes.push_back({{"role", "user"}, {"content", texto}});
        return;
    }
    json bloques = json::array();
    for (auto& [id, t] : debidos) bloques.push_back(resultado_herramienta(id, t, true));
    if (imagen) bloques.push_back(bloque_imagen(*imagen));
    bloques.push_back({{"type", "text"}, {"text", texto}});
    c.mensajes.push_back({{"role", "user"}, {"content", std::move(bloques)}});
}

void agregar_resultados(Conversacion& c, const std::vector<ResultadoHerramienta>& resultados) {
    if (es_deepseek(c)) {
        for (const auto& r : resultados)
            c.mensajes.push_back({{"role", "tool"}, {"tool_call_id", r.id}, {"content", r.texto}});
        return;
    }
    json bloques = json::array();
    for (const auto& r : resultados) {
        json contenido = r.texto;
        if (r.jpeg) contenido = json::array({{{"type", "text"}, {"text", r.texto}}, bloque_imagen(*r.jpeg)});
        bloques.push_back(resultado_herramienta(r.id, std::move(contenido), r.es_error));
    }
    c.mensajes.push_back({{"role", "user"}, {"content", std::move(bloques)}});
}

bool es_aborto(const boost::system::system_error& e) { return e.code() == boost::asio::error::operation_aborted; }

}  // namespace

void registrar_resultados_pendientes(Conversacion& c, const std::vector<std::string>& ids, std::string_view texto) {
    for (const auto& id : ids) c.resultados_pendientes.emplace_back(id, std::string(texto));
}

namespace {

boost::asio::awaitable<void> registrar_en_turno(TurnoFifo turno, std::vector<std::string> ids,
                                                std::shared_ptr<Conversacion> c) {
    GuardiaFifo guardia = co_await turno.esperar();
    registrar_resultados_pendientes(*c, ids, TEXTO_DETENIDO);
}

}  // namespace

boost::asio::awaitable<void> registrar_detencion(std::vector<std::string> ids, std::shared_ptr<Conversacion> c) {
    // The place in line is taken now, at the stop, so that the next message's
    // run (which asks for the lock later) finds the owed answers.
    TurnoFifo turno = c->cerrojo.reservar();
    return registrar_en_turno(std::move(turno), std::move(ids), std::move(c));
}

std::string texto_resultado(const ResultadoComando& r) {
    const std::string resumen = r.codigo ? "código de salida " + std::to_string(*r.codigo) : "sin código de salida";
    if (recortar(r.texto).empty()) return "[" + resumen + "; sin salida]";
    return "[" + resumen + "]\n" + r.texto;
}

boost::asio::awaitable<void> ciclo_asistente(std::string texto, std::optional<std::vector<uint8_t>> imagen,
                                             Compartido compartido, std::shared_ptr<Conversacion> conversacion,
                                             uint64_t corrida, ServiciosAsistente servicios) {
    GuardiaFifo guardia = co_await conversacion->cerrojo.bloquear();
    Conversacion& conv = *conversacion;
    if (es_deepseek(conv)) imagen.reset();
    agregar_turno(conv, texto, std::move(imagen));

    Resultado<RespuestaIa> respuesta = co_await servicios.pedir_ia(conv);
    uint32_t lotes = 0;
    for (;;) {
        if (!respuesta) {
            std::string nota = respuesta.error().mostrar();
            cambiar(compartido, corrida,
                    [&](Estado& e) { e.asistente.consola.push_back({EntradaConsola::Nota{nota}}); });
            co_return;
        }
        const std::vector<PeticionHerramienta> peticiones = std::move(respuesta->peticiones);
        std::vector<std::string> ids;
        for (const auto& p : peticiones) ids.push_back(p.id);
        const std::string dicho(recortar(respuesta->texto));
        if (!cambiar(compartido, corrida, [&](Estado& e) {
                if (!dicho.empty()) e.asistente.consola.push_back({EntradaConsola::Respuesta{dicho}});
                e.asistente.herramientas_pendientes = ids;
            }))
            co_return;
        if (peticiones.empty()) co_return;

        if (lotes == TOPE_PASOS) {
            const std::string nota = "Se llegó al tope de " + std::to_string(TOPE_PASOS) +
                                     " pasos con comandos. Escríbale a la IA para que siga.";
            if (!cambiar(compartido, corrida,
                         [&](Estado& e) { e.asistente.consola.push_back({EntradaConsola::Nota{nota}}); }))
                co_return;
            registrar_resultados_pendientes(conv, ids, TEXTO_TOPE);
            co_return;
        }
        ++lotes;
        const bool unix = con_estado(compartido, [](Estado& e) {
            return e.sesiones.sesion_saliente.has_value() && e.sesiones.sesion_saliente->sistema != "windows";
        });

        std::vector<ResultadoHerramienta> resultados;
        for (const auto& p : peticiones) {
            const bool automatico = corre_sin_aprobacion(p, unix);
            uint64_t id_paso = 0;
            std::optional<ReceptorUnico<std::optional<std::string>>> decision;
            if (!cambiar(compartido, corrida, [&](Estado& e) {
                    id_paso = ++e.asistente.contador_entradas;
                    EntradaConsola::Paso paso;
                    paso.comando = p.comando;
                    paso.motivo = p.motivo;
                    paso.id = id_paso;
                    paso.de_ia = true;
                    paso.es_captura = p.es_captura;
                    paso.estado = automatico ? EstadoPaso::Corriendo : EstadoPaso::EsperaAprobacion;
                    e.asistente.consola.push_back({std::move(paso)});
                    if (!automatico) {
                        auto [emisor, receptor] = una_vez<std::optional<std::string>>();
                        e.asistente.aprobaciones_pendientes.insert_or_assign(id_paso, std::move(emisor));
                        decision.emplace(std::move(receptor));
                    }
                }))
                co_return;
            auto en_paso = [&](auto&& f) {
                return cambiar(compartido, corrida, [&](Estado& e) {
                    if (auto* paso = paso_con_id(e, id_paso)) f(*paso);
                });
            };

            std::string decidido = p.comando;
            if (decision) {
                std::optional<std::optional<std::string>> d = co_await decision->recibir();
                if (!d || !*d) {
                    if (!en_paso([](EntradaConsola::Paso& s) { s.estado = EstadoPaso::Rechazado; })) co_return;
                    resultados.push_back({p.id,
                                          p.es_captura ? "El técnico no autorizó la captura."
                                                       : "El técnico rechazó el comando; no se ejecutó.",
                                          std::nullopt, true});
                    continue;
                }
                decidido = std::move(**d);
            }

            if (p.es_captura) {
                auto jpeg = servicios.captura(compartido);
                const bool hay = jpeg.has_value();
                if (!en_paso([&](EntradaConsola::Paso& s) {
                        s.estado = EstadoPaso::Terminado;
                        s.salida = hay ? "Captura enviada a la IA." : "Todavía no hay imagen de la pantalla.";
                    }))
                    co_return;
                if (hay)
                    resultados.push_back({p.id, "Captura de la pantalla del equipo asistido.", std::move(jpeg), false});
                else
                    resultados.push_back({p.id, "No hay imagen de la pantalla todavía.", std::nullopt, true});
                continue;
            }

            const bool editado = recortar(decidido) != recortar(p.comando);
            if (!en_paso([&](EntradaConsola::Paso& s) {
                    s.estado = EstadoPaso::Corriendo;
                    if (editado) s.editado = decidido;
                }))
                co_return;
            ResultadoComando r = co_await servicios.pedir_comando(compartido, decidido, corrida);
            if (!en_paso([&](EntradaConsola::Paso& s) {
                    s.estado = EstadoPaso::Terminado;
                    s.salida = r.texto;
                    s.codigo = r.codigo;
                }))
                co_return;
            std::string t = texto_resultado(r);
            if (editado) t = "El técnico lo cambió a: " + decidido + "\n" + t;
            resultados.push_back({p.id, std::move(t), std::nullopt, !(r.codigo && *r.codigo == 0)});
        }

        if (!cambiar(compartido, corrida, [](Estado& e) { e.asistente.herramientas_pendientes.clear(); })) co_return;
        agregar_resultados(conv, resultados);
        respuesta = co_await servicios.pedir_ia(conv);
    }
}

boost::asio::awaitable<void> correr_asistente(std::string texto, std::optional<std::vector<uint8_t>> imagen,
                                              Compartido compartido, std::shared_ptr<Conversacion> conversacion,
                                              uint64_t corrida, ServiciosAsistente servicios) {
    std::optional<std::string> fallo;
    try {
        co_await ciclo_asistente(std::move(texto), std::move(imagen), compartido, std::move(conversacion), corrida,
                                 std::move(servicios));
    } catch (const boost::system::system_error& e) {
        if (es_aborto(e)) throw;  // stopped: the stop has reset everything itself
        fallo = e.what();
    } catch (const std::exception& e) {
        fallo = e.what();
    }
    cambiar(compartido, corrida, [&](Estado& e) {
        if (fallo) e.asistente.consola.push_back({EntradaConsola::Nota{*fallo}});
        e.asistente.ia_pensando = false;
        e.asistente.herramientas_pendientes.clear();
    });
}

}  // namespace brinvel

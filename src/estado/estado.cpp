#include "estado/estado.hpp"

#include "base/texto.hpp"
#include "directorio/codigos.hpp"
#include "estado/llaves.hpp"
#include "estado/tiempo.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace brinvel {

namespace {

// The Estados this thread holds right now.
thread_local std::vector<const EstadoProtegido*> sostenidos;

[[noreturn]] void fallo_de_cerrojo(const char* que) {
    std::fprintf(stderr, "Estado: %s\n", que);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

GuardiaEstado::GuardiaEstado(EstadoProtegido& protegido) : protegido_(protegido), hilo_(std::this_thread::get_id()) {
    if (std::find(sostenidos.begin(), sostenidos.end(), &protegido) != sostenidos.end())
        fallo_de_cerrojo("este hilo ya lo tiene bloqueado");
    protegido_.cerrojo_.lock();
    sostenidos.push_back(&protegido);
}

GuardiaEstado::~GuardiaEstado() {
    if (hilo_ != std::this_thread::get_id())
        fallo_de_cerrojo("el cerrojo se soltó en otro hilo (¿retenido durante una espera?)");
    std::erase(sostenidos, &protegido_);
    protegido_.cerrojo_.unlock();
}

Compartido::Compartido(Estado inicial, std::shared_ptr<ContextoUi> ctx)
    : estado(std::make_shared<EstadoProtegido>(std::move(inicial))), contexto(std::move(ctx)) {}

void Compartido::pedir_repintado() const {
    if (contexto) contexto->pedir_repintado();
}

Estado estado_inicial(Instante ahora) {
    Estado e;
    generar_clave(e, ahora);
    return e;
}

void generar_clave(Estado& estado, Instante ahora) {
    estado.equipo.clave = clave_aleatoria();
    estado.equipo.clave_creada = ahora;
}

void avisar(const Compartido& c, std::string texto, bool exito) {
    const Instante ahora = std::chrono::steady_clock::now();
    modificar(c, [&](Estado& e) { e.avisos.push_back(Aviso{std::move(texto), ahora, exito}); });
}

void marcar_recordado(const Compartido& c, const std::array<uint8_t, 32>& llave, bool recordado) {
    std::string id = direccion_de_llave(llave);
    modificar(c, [&](Estado& e) { e.sesiones.recordado_pendiente.emplace(std::move(id), recordado); });
}

void registrar_uso_acceso(const Compartido& c, std::string_view llave) {
    modificar(c, [&](Estado& e) {
        auto it = std::find_if(e.accesos.begin(), e.accesos.end(), [&](const Acceso& a) { return a.llave == llave; });
        if (it == e.accesos.end()) return;
        it->ultimo = ahora_unix();
        guardar_accesos(e.accesos);
    });
}

void olvidar_intentos(const Compartido& c, const std::vector<std::string>& identidades) {
    modificar(c, [&](Estado& e) {
        for (const auto& id : identidades) e.equipo.intentos.erase(id);
    });
}

std::optional<Solicitud> instalar_solicitud(Estado& e, std::string_view tecnico, std::string codigo,
                                            const std::array<uint8_t, 32>& llave,
                                            EmisorUnico<RespuestaSolicitud> respuesta, Instante ahora) {
    Solicitud s;
    s.respuesta.emplace(std::move(respuesta));
    s.tecnico = std::string(tecnico);
    s.codigo = std::move(codigo);
    s.creada = ahora;
    s.llave = llave;
    auto vieja = std::move(e.sesiones.solicitud);
    e.sesiones.solicitud = std::move(s);
    return vieja;
}

void instalar_solicitud(const Compartido& c, std::string_view tecnico, std::string codigo,
                        const std::array<uint8_t, 32>& llave, EmisorUnico<RespuestaSolicitud> respuesta) {
    std::optional<Solicitud> vieja;  // its answer channel closes after the lock is released
    modificar(c, [&](Estado& e) {
        vieja = instalar_solicitud(e, tecnico, std::move(codigo), llave, std::move(respuesta),
                                   std::chrono::steady_clock::now());
    });
}

void agregar_mensaje_chat(const Compartido& c, std::string_view texto) {
    MensajeChat m{std::string(primeros_caracteres(texto, MAXIMO_CHAT)), hora_local(), false};
    std::vector<MensajeChat> viejas;                  // released after the lock
    std::optional<std::chrono::milliseconds> espera;  // none: a frame is already asked for
    con_estado(c, [&](Estado& e) {
        e.mensajes.chat.push_back(std::move(m));
        if (e.mensajes.chat.size() > MAXIMO_LINEAS_CHAT) {
            const auto sobran = static_cast<std::ptrdiff_t>(e.mensajes.chat.size() - MAXIMO_LINEAS_CHAT);
            viejas.assign(std::make_move_iterator(e.mensajes.chat.begin()),
                          std::make_move_iterator(e.mensajes.chat.begin() + sobran));
            e.mensajes.chat.erase(e.mensajes.chat.begin(), e.mensajes.chat.begin() + sobran);
        }
        e.mensajes.no_leidos += 1;
        // The first line after a quiet interval is drawn at once; the lines
        // that follow share one frame per interval.
        const auto ahora = std::chrono::steady_clock::now();
        if (e.mensajes.repintado_chat_pedido && *e.mensajes.repintado_chat_pedido > ahora) {
            espera.reset();  // the frame asked for shows this line too
        } else if (e.mensajes.proximo_repintado_chat <= ahora) {
            espera = std::chrono::milliseconds(0);
            e.mensajes.proximo_repintado_chat = ahora + REPINTADO_CHAT;
            e.mensajes.repintado_chat_pedido.reset();
        } else {
            espera = std::chrono::ceil<std::chrono::milliseconds>(e.mensajes.proximo_repintado_chat - ahora);
            e.mensajes.repintado_chat_pedido = e.mensajes.proximo_repintado_chat;
            e.mensajes.proximo_repintado_chat += REPINTADO_CHAT;
        }
    });
    if (!espera) return;
    if (*espera == std::chrono::milliseconds(0))
        c.pedir_repintado();
    else if (c.contexto)
        c.contexto->pedir_repintado_tras(*espera);
}

void reiniciar_consola(Estado& e) {
    if (e.asistente.tarea_asistente) e.asistente.tarea_asistente->abortar();
    e.asistente.tarea_asistente.reset();
    e.asistente.consola.clear();
    e.asistente.herramientas_pendientes.clear();
    e.asistente.comandos_manuales.clear();
    e.asistente.aprobaciones_pendientes.clear();  // every waiting approval sees its channel closed
    e.asistente.conversacion.reset();
    e.asistente.contador_entradas = 0;
    e.asistente.corrida_asistente += 1;
    e.asistente.ia_pensando = false;
}

void colocar_sesion_saliente(Estado& e, Sesion sesion, std::vector<Pantalla> pantallas) {
    e.sesiones.sesion_saliente = std::move(sesion);
    reiniciar_consola(e);
    e.mensajes.chat.clear();
    e.mensajes.no_leidos = 0;
    e.sesiones.fase = FaseConexion::Conectada{};
    e.vista.pantallas_remotas = std::move(pantallas);
}

void enviar_evento(const Compartido& c, Mensaje mensaje) {
    con_estado(c, [&](Estado& e) {
        if (e.sesiones.sesion_saliente) e.sesiones.sesion_saliente->salida.enviar(std::move(mensaje));
    });
}

}  // namespace brinvel

#include "red/sesion_tecnico.hpp"

#include "asincronia/runtime.hpp"
#include "directorio/codigos.hpp"
#include "nodo/nodo.hpp"
#include "proto/marco.hpp"
#include "red/escritor_sesion.hpp"
#include "red/lectura_sesion.hpp"
#include "red/ruta.hpp"
#include "red/sesion_equipo.hpp"

#include <boost/asio/this_coro.hpp>

#include <cstdio>
#include <mutex>

namespace brinvel {

namespace asio = boost::asio;

std::optional<Sesion> instalar_sesion_saliente(Estado& e, const Compartido& c, const ServiciosSesion& servicios,
                                               std::string nombre, std::string sistema, std::vector<Pantalla> pantallas,
                                               std::shared_ptr<nodo::Conexion> conexion, EmisorCola<Mensaje> salida,
                                               Permisos permisos, bool recordado) {
    Sesion s;
    if (servicios.iniciar_voz) s.voz = servicios.iniciar_voz(conexion, c);
    s.ruta = texto_ruta(*conexion);
    s.conexion = std::move(conexion);
    s.nombre = std::move(nombre);
    s.sistema = std::move(sistema);
    s.inicio = std::chrono::steady_clock::now();
    s.salida = std::move(salida);
    s.permisos = permisos;
    s.recordado = recordado;
    auto anterior = std::move(e.sesiones.sesion_saliente);
    e.sesiones.sesion_saliente.reset();
    colocar_sesion_saliente(e, std::move(s), std::move(pantallas));
    return anterior;
}

void entregar_respuesta(const Compartido& c, const std::shared_ptr<nodo::Conexion>& conexion,
                        RespuestaComando respuesta) {
    std::optional<EmisorUnico<ResultadoComando>> emisor;
    con_estado(c, [&](Estado& e) {
        if (!e.sesiones.sesion_saliente || e.sesiones.sesion_saliente->conexion != conexion) return;
        auto& pendientes = *e.sesiones.sesion_saliente->comandos_pendientes;
        std::lock_guard l(pendientes.cerrojo);
        auto it = pendientes.mapa.find(respuesta.id);
        if (it == pendientes.mapa.end()) return;
        emisor = std::move(it->second);
        pendientes.mapa.erase(it);
    });
    if (emisor) (void)std::move(*emisor).enviar(ResultadoComando{std::move(respuesta.texto), respuesta.codigo});
}

asio::awaitable<std::optional<std::string>> sesion_tecnico(DatosSesionTecnico d, Compartido c, uint64_t intento,
                                                           EntornoCompartido entorno) {
    const auto& servicios = entorno->servicios;
    asio::any_io_executor ejecutor = co_await asio::this_coro::executor;
    if (entorno->runtime) ejecutor = entorno->runtime->ejecutor();
    auto conexion = d.conexion;
    const Aceptacion& a = d.aceptacion;

    auto par_cola = cola<Mensaje>();
    EmisorCola<Mensaje> salida = std::move(par_cola.first);

    // The remembered mark and the install, only while the attempt is current.
    const std::string id_par = direccion_de_llave(d.llave);
    std::optional<Sesion> anterior;
    const bool vigente = modificar(c, [&](Estado& e) {
        if (e.sesiones.intento_conexion != intento) return false;
        e.sesiones.recordado_pendiente.emplace(id_par, a.recordado);
        anterior = instalar_sesion_saliente(e, c, servicios, a.equipo, a.sistema, a.pantallas, conexion, salida,
                                            Permisos{a.control, a.archivos, a.portapapeles}, a.recordado);
        return true;
    });
    anterior.reset();
    if (!vigente) {
        conexion->cerrar(0, "fin");
        co_return std::nullopt;
    }

    TareaPropia escritor(
        lanzar(ejecutor, escritor_de_sesion(std::move(par_cola.second), std::move(d.envio), conexion)));
    std::optional<EmisorCola<TextoDelPar>> portapapeles;
    std::optional<std::string> fin;
    if (a.portapapeles && servicios.iniciar_portapapeles) {
        auto r = servicios.iniciar_portapapeles(salida);
        if (r) {
            portapapeles = std::move(*r);
        } else {
            std::fprintf(stderr, "sesión saliente: hilo de portapapeles\n");
            fin = "hilo de portapapeles";
        }
    }
    TareaPropia flujos, ruta;
    if (!fin) {
        if (servicios.aceptar_flujos) flujos = TareaPropia(lanzar(ejecutor, servicios.aceptar_flujos(conexion, c)));
        ruta = TareaPropia(lanzar(ejecutor, vigilar_ruta(conexion, c, false, entorno->tiempos.pasada_ruta)));
        con_estado(c, [&](Estado& e) {
            if (e.equipo.nodo) salida.enviar(informe_red(*e.equipo.nodo));
        });
        for (;;) {
            auto leido = co_await leer_de_sesion(*d.recepcion);
            if (!leido) {
                fin = std::string(FIN_SESION);
                break;
            }
            if (!*leido) continue;  // longer than any message of a session: dropped unread
            Mensaje& m = **leido;
            if (std::holds_alternative<FinSesion>(m)) {
                fin = std::string(FIN_POR_EQUIPO);
                break;
            }
            if (auto* p = std::get_if<Portapapeles>(&m)) {
                if (portapapeles) portapapeles->enviar(TextoDelPar{std::move(p->texto), {}});
            } else if (auto* p = std::get_if<Chat>(&m)) {
                agregar_mensaje_chat(c, p->texto);
            } else if (auto* p = std::get_if<InformeRed>(&m)) {
                modificar(c, [&](Estado& e) {
                    if (e.sesiones.sesion_saliente && e.sesiones.sesion_saliente->conexion == conexion)
                        e.sesiones.sesion_saliente->informe_remoto = *p;
                });
            } else if (auto* p = std::get_if<RespuestaComando>(&m)) {
                entregar_respuesta(c, conexion, std::move(*p));
            }
        }
    }

    portapapeles.reset();
    conexion->cerrar(0, "fin");
    flujos.abortar();
    ruta.abortar();
    escritor.abortar();
    co_return fin;
}

}  // namespace brinvel

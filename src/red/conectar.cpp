#include "red/conectar.hpp"

#include "asincronia/limite.hpp"
#include "asincronia/runtime.hpp"
#include "base/texto.hpp"
#include "directorio/cliente.hpp"
#include "nodo/nodo.hpp"
#include "proto/marco.hpp"
#include "red/entrante.hpp"
#include "red/pantalla.hpp"
#include "red/sesion_tecnico.hpp"

namespace brinvel {

namespace {

namespace asio = boost::asio;

inline constexpr std::string_view FASE_BUSCANDO = "Buscando el equipo…";
inline constexpr std::string_view FASE_ABRIENDO = "Abriendo conexión directa…";
inline constexpr std::string_view FASE_RECORDADO = "Entrando con acceso recordado…";
inline constexpr std::string_view FASE_ESPERANDO = "Esperando que la persona del equipo acepte…";

// Sets the phase text while the attempt is current; false once it changed.
bool fijar_fase(const Compartido& c, uint64_t intento, std::string_view texto) {
    return modificar(c, [&](Estado& e) {
        if (e.sesiones.intento_conexion != intento) return false;
        e.sesiones.fase = FaseConexion::Conectando{std::string(texto)};
        return true;
    });
}

// A final text, an error, or nothing when the attempt was cancelled.
using FinIntento = std::optional<Resultado<std::string>>;

asio::awaitable<FinIntento> conectar_equipo(std::string tecnico, std::string clave, std::shared_ptr<nodo::Nodo> nodo,
                                            Compartido c, LlavePublica llave, uint64_t intento,
                                            EntornoCompartido entorno) {
    const TiemposRed& t = entorno->tiempos;

    auto en_linea = nodo->esperar_en_linea();
    (void)co_await con_limite(t.en_linea_conectar, std::move(en_linea));

    // The peer's key and the relay this endpoint itself uses.
    nodo::DireccionNodo destino{llave, nodo->direccion().url_relevo};
    auto marcar = nodo->marcar(destino, std::string(ALPN));
    auto marcado = co_await con_limite(t.marcado, std::move(marcar));
    if (!marcado)
        co_return Resultado<std::string>(
            Error(std::string(nodo->rechazado_por_carga(llave) ? TEXTO_EQUIPO_SATURADO : TEXTO_NO_ENCONTRADO)));
    if (!*marcado) co_return Resultado<std::string>(marcado->error().contexto("No se pudo conectar con el equipo"));
    std::shared_ptr<nodo::Conexion> conexion = std::move(**marcado);
    if (!fijar_fase(c, intento, FASE_ABRIENDO)) {
        conexion->cerrar(0, "fin");
        co_return std::nullopt;
    }

    co_await esperar_ruta_directa(*conexion, t);

    auto abrir = conexion->abrir_bi();
    auto flujo = co_await std::move(abrir);
    if (!flujo) co_return Resultado<std::string>(flujo.error());
    nodo::FlujoBi bi = std::move(*flujo);

    Saludo saludo;
    saludo.nombre = std::move(tecnico);
    saludo.clave = clave;
    saludo.textura_maxima = c.contexto ? lado_pedido(c.contexto->lado_maximo_textura()) : 0;
    saludo.codigo = con_estado(c, [](Estado& e) { return e.equipo.codigo.value_or(std::string()); });
    Mensaje m = std::move(saludo);
    auto escribir = escribir_mensaje(*bi.envio, m);
    auto escrito = co_await std::move(escribir);
    if (!escrito) co_return Resultado<std::string>(escrito.error());
    if (!fijar_fase(c, intento, recortar(clave).empty() ? FASE_RECORDADO : FASE_ESPERANDO)) {
        conexion->cerrar(0, "fin");
        co_return std::nullopt;
    }

    auto leer = leer_mensaje<Mensaje>(*bi.recepcion);
    auto respuesta = co_await con_limite(t.respuesta, std::move(leer));
    if (!respuesta) co_return Resultado<std::string>(Error("El equipo no respondió a tiempo."));
    if (!*respuesta) co_return Resultado<std::string>(respuesta->error().contexto("El equipo cerró la conexión"));
    Mensaje& r = **respuesta;
    if (auto* despedida = std::get_if<Despedida>(&r)) {
        if (despedida->texto == TEXTO_PIDE_CLAVE) {
            const std::string id_par = direccion_de_llave(llave);
            modificar(c, [&](Estado& e) {
                if (e.sesiones.intento_conexion == intento) e.sesiones.recordado_pendiente.emplace(id_par, false);
            });
        }
        co_return Resultado<std::string>(Error(despedida->texto));
    }
    auto* aceptacion = std::get_if<Aceptacion>(&r);
    if (!aceptacion) co_return Resultado<std::string>(Error("Respuesta inesperada del equipo."));

    DatosSesionTecnico datos{conexion, std::move(bi.envio), std::move(bi.recepcion), llave, std::move(*aceptacion)};
    auto fin = co_await sesion_tecnico(std::move(datos), c, intento, entorno);
    if (!fin) co_return std::nullopt;
    co_return Resultado<std::string>(boost::system::in_place_value, std::move(*fin));
}

}  // namespace

asio::awaitable<void> conectar_por_codigo(PeticionConexion peticion, std::shared_ptr<nodo::Nodo> nodo, Compartido c,
                                          Runtime& runtime, OpcionesConexion opciones) {
    auto entorno = std::make_shared<EntornoRed>();
    entorno->runtime = &runtime;
    entorno->servicios = std::move(opciones.servicios);
    entorno->tiempos = opciones.tiempos;

    const uint64_t intento = modificar(c, [](Estado& e) {
        e.vista.textura_remota.reset();
        e.vista.pantallas_remotas.clear();
        e.sesiones.fase = FaseConexion::Conectando{std::string(FASE_BUSCANDO)};
        e.vista.imagen_remota = std::make_shared<Lienzo>();
        e.vista.pantalla_elegida = 0;
        e.vista.ancho_remoto = 0;
        e.vista.alto_remoto = 0;
        e.vista.puntero_remoto.reset();
        return e.sesiones.intento_conexion;
    });

    FinIntento desenlace;
    if (!nodo) {
        desenlace = Resultado<std::string>(Error("la red no se inició").contexto("No se pudo conectar con el equipo"));
    } else {
        auto resolver = resolver_destino(runtime.bloqueante(), peticion.destino, peticion.url, nodo->llave_publica());
        auto llave = co_await std::move(resolver);
        if (!llave) {
            desenlace = Resultado<std::string>(llave.error());
        } else {
            auto conectar = conectar_equipo(std::move(peticion.tecnico), std::move(peticion.clave), nodo, c, *llave,
                                            intento, entorno);
            desenlace = co_await std::move(conectar);
        }
    }
    if (!desenlace) co_return;

    const std::string texto = *desenlace ? std::move(**desenlace) : desenlace->error().mostrar();
    const Instante ahora = std::chrono::steady_clock::now();
    std::optional<Sesion> propia;
    modificar(c, [&](Estado& e) {
        if (e.sesiones.intento_conexion != intento) return;
        e.avisos.push_back(Aviso{texto, ahora, false});
        propia = std::move(e.sesiones.sesion_saliente);
        e.sesiones.sesion_saliente.reset();
        reiniciar_consola(e);
        e.sesiones.fase = FaseConexion::Terminada{};
        e.vista.textura_remota.reset();
    });
    propia.reset();
}

}  // namespace brinvel

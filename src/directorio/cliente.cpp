#include "directorio/cliente.hpp"

#include "asincronia/bloqueante.hpp"
#include "base/carpeta.hpp"
#include "base/texto.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

namespace brinvel {

namespace asio = boost::asio;

std::string url_directorio(std::string_view ajuste, std::string_view predeterminada) {
    std::string_view a = recortar(ajuste);
    if (!a.empty()) return std::string(a);
    return std::string(predeterminada);
}

Resultado<ClienteHttp> cliente_directorio() {
    return ClienteHttp::crear(std::chrono::duration_cast<std::chrono::milliseconds>(LIMITE_DIRECTORIO));
}

Error error_de_consulta(const Error&) {
    return Error("No se pudo consultar el código. Pida al otro equipo su dirección completa.");
}

Error error_respuesta_invalida() { return Error("respuesta inválida"); }

Resultado<LlavePublica> consultar_codigo(std::string_view base, std::string_view codigo) {
    // Only the 46 symbols ever reach the request's path.
    if (normalizar_codigo(codigo) != codigo) return Error("no es un código: " + std::string(codigo));
    auto cliente = cliente_directorio();
    if (!cliente) return cliente.error();

    std::string_view b = base;
    while (!b.empty() && b.back() == '/') b.remove_suffix(1);
    std::string url = std::string(b) + std::string(RUTA_EQUIPO) + std::string(codigo);
    auto r = cliente->get(url);
    if (!r) return error_de_consulta(r.error());

    std::string grupos = agrupar_codigo(codigo);
    switch (r->estado) {
        case 200:
            break;
        case 404:
            return Error("No hay ningún equipo con el código " + grupos + ". Revise lo que escribió.");
        case 410:
            return Error("El equipo " + grupos + " no está en línea. Pida que abra Brinvel.");
        case 429:
            return Error("Demasiados intentos. Espere un minuto.");
        default:
            return Error("No se pudo consultar el código (" + std::to_string(r->estado) + " " +
                         std::string(frase_de_estado(r->estado)) + ").");
    }

    nlohmann::json cuerpo;
    try {
        cuerpo = nlohmann::json::parse(r->cuerpo);
    } catch (const nlohmann::json::exception& e) {
        return Error(e.what()).contexto("la respuesta del directorio no es JSON válido");
    }
    std::string id;
    if (cuerpo.is_object()) {
        auto i = cuerpo.find(CAMPO_ID);
        if (i != cuerpo.end() && i->is_string()) id = i->get<std::string>();
    }
    auto bytes = de_hex(id);
    if (!bytes) return Error("el identificador de la respuesta no es hexadecimal");
    if (bytes->size() != 32) return error_respuesta_invalida();
    LlavePublica llave;
    std::copy(bytes->begin(), bytes->end(), llave.begin());
    if (!es_llave_valida(llave)) return Error("la llave de la respuesta no es una llave Ed25519 válida");
    if (!comprobar_codigo(llave, codigo)) return Error("La respuesta no corresponde al código.");
    return llave;
}

asio::awaitable<Resultado<LlavePublica>> buscar_en_directorio(PoolBloqueante& pool, std::string base,
                                                              std::string codigo) {
    // The job owns its inputs: a cancelled caller resumes at once while the
    // request runs on to its own time limit.
    auto trabajo = [base = std::move(base), codigo = std::move(codigo)] { return consultar_codigo(base, codigo); };
    co_return co_await ejecutar_bloqueante(pool, std::move(trabajo));
}

asio::awaitable<Resultado<LlavePublica>> resolver_destino(PoolBloqueante& pool, std::string texto, std::string base,
                                                          LlavePublica propia) {
    Resultado<LlavePublica> llave = Error();
    if (auto codigo = normalizar_codigo(texto))
        llave = co_await buscar_en_directorio(pool, std::move(base), std::move(*codigo));
    else
        llave = leer_direccion(texto);
    if (llave && *llave == propia) co_return Error("Ese es el código de este mismo equipo.");
    co_return llave;
}

std::string cuerpo_registro(const LlaveSecreta& llave, unsigned variante, uint64_t ts) {
    std::string id = a_hex(llave.publica());
    std::string texto = texto_firmado(id, variante, ts);
    auto firma = llave.firmar(std::span(reinterpret_cast<const uint8_t*>(texto.data()), texto.size()));
    return codificar_registro(id, a_hex(firma), ts, variante, VERSION_PROGRAMA);
}

Intento interpretar_registro(const RespuestaHttp& r, const LlavePublica& propia) {
    Intento i;
    if (r.estado == 409) {
        i.desenlace = Desenlace::Ocupado;
        return i;
    }
    if (r.estado < 200 || r.estado > 299) return i;
    i.desenlace = Desenlace::Exito;
    auto cuerpo = nlohmann::json::parse(r.cuerpo, nullptr, false);
    if (!cuerpo.is_object()) return i;
    if (auto v = cuerpo.find(CAMPO_VARIANTE); v != cuerpo.end()) {
        if (v->is_number_unsigned() && v->get<uint64_t>() < VARIANTES)
            i.variante = static_cast<uint8_t>(v->get<uint64_t>());
        else if (v->is_number_integer() && v->get<int64_t>() >= 0 && v->get<int64_t>() < VARIANTES)
            i.variante = static_cast<uint8_t>(v->get<int64_t>());
    }
    // A code that is not one of ours would have the person read out another
    // computer's code: only our own is taken.
    if (auto c = cuerpo.find(CAMPO_CODIGO); c != cuerpo.end() && c->is_string()) {
        std::string codigo = c->get<std::string>();
        if (!codigo.empty() && comprobar_codigo(propia, codigo)) i.codigo = std::move(codigo);
    }
    return i;
}

Intento intentar_registro(std::string_view base, const LlaveSecreta& llave, uint8_t variante) {
    auto ahora = std::chrono::system_clock::now().time_since_epoch();
    if (ahora.count() < 0) return {};
    auto ts = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(ahora).count());
    std::string cuerpo = cuerpo_registro(llave, variante, ts);
    auto cliente = cliente_directorio();
    if (!cliente) return {};
    auto r = cliente->post_json(std::string(base) + std::string(RUTA_REGISTRO), cuerpo);
    if (!r) return {};
    return interpretar_registro(*r, llave.publica());
}

asio::awaitable<void> bucle_registro(PoolBloqueante& pool, std::string base, LlaveSecreta llave, AvisosRegistro avisos,
                                     OpcionesRegistro opciones) {
    if (opciones.modo_captura) {
        avisos.en_directorio(EnDirectorio::Activo);
        co_return;
    }
    const std::filesystem::path carpeta = opciones.carpeta ? *opciones.carpeta : carpeta_datos();
    const LlavePublica propia = llave.publica();
    uint8_t variante = leer_variante(carpeta);
    int ocupados = 0;
    asio::steady_timer espera(co_await asio::this_coro::executor);
    for (;;) {
        auto trabajo = [base, llave, variante] { return intentar_registro(base, llave, variante); };
        Intento i = co_await ejecutar_bloqueante(pool, std::move(trabajo));
        if (i.desenlace == Desenlace::Ocupado) {
            variante = static_cast<uint8_t>((variante + 1) % VARIANTES);
            guardar_variante(carpeta, variante);
            avisos.codigo(codigo_de_llave(propia, variante));
            // Every variant taken: pause as after a failure instead of asking without end.
            if (++ocupados < MAXIMO_OCUPADOS) continue;
            i.desenlace = Desenlace::Fallo;
        }
        ocupados = 0;
        if (i.desenlace == Desenlace::Exito) {
            if (i.variante && *i.variante != variante) {
                variante = *i.variante;
                guardar_variante(carpeta, variante);
            }
            if (i.codigo) avisos.codigo(std::move(*i.codigo));
        }
        bool exito = i.desenlace == Desenlace::Exito;
        avisos.en_directorio(exito ? EnDirectorio::Activo : EnDirectorio::NoDisponible);
        espera.expires_after(exito ? opciones.tras_exito : opciones.tras_fallo);
        co_await espera.async_wait(asio::use_awaitable);
    }
}

}  // namespace brinvel

#include "asistente/modelos.hpp"

#include "asistente/proveedor.hpp"
#include "base/texto.hpp"

#include <algorithm>

namespace brinvel {

size_t indice_lista(Proveedor proveedor) { return proveedor == Proveedor::DeepSeek ? 1 : 0; }

std::optional<ModeloDisponible> leer_modelo(const nlohmann::json& entrada) {
    if (!entrada.is_object()) return std::nullopt;
    auto id = entrada.find("id");
    if (id == entrada.end() || !id->is_string()) return std::nullopt;
    ModeloDisponible m{id->get<std::string>(), texto_de(entrada, "display_name")};
    auto nombre = entrada.find("display_name");
    if (nombre == entrada.end() || !nombre->is_string()) m.display_name = m.id;
    return m;
}

std::string elegir_modelo(Proveedor proveedor, const std::vector<ModeloDisponible>& lista,
                          std::string_view configurado) {
    auto hay = [&](std::string_view id) {
        return std::any_of(lista.begin(), lista.end(), [&](const ModeloDisponible& m) { return m.id == id; });
    };
    const std::string_view c = recortar(configurado);
    if (!c.empty() && hay(c)) return std::string(c);
    const std::string predeterminado = modelo_predeterminado(proveedor);
    if (hay(predeterminado)) return predeterminado;
    if (!lista.empty()) return lista.front().id;
    return predeterminado;
}

namespace {

Resultado<std::vector<ModeloDisponible>> pedir_lista(const Resultado<RespuestaHttp>& r, Proveedor proveedor,
                                                     std::string_view nombre) {
    if (!r) return r.error();
    const nlohmann::json cuerpo = leer_json(r->cuerpo);
    if (r->estado != 200) return Error(mensaje_error_api(proveedor, r->estado, detalle_de_error(cuerpo)));
    std::vector<ModeloDisponible> lista;
    if (cuerpo.is_object()) {
        auto datos = cuerpo.find("data");
        if (datos != cuerpo.end() && datos->is_array())
            for (const auto& e : *datos)
                if (auto m = leer_modelo(e)) lista.push_back(std::move(*m));
    }
    if (lista.empty())
        return Error("La API key funciona, pero " + std::string(nombre) + " no ofrece ningún modelo a su cuenta.");
    return lista;
}

}  // namespace

boost::asio::awaitable<void> listar_modelos(PoolBloqueante& pool, std::string llave, Proveedor proveedor, bool validar,
                                            std::shared_ptr<ModelosIa> modelos, std::shared_ptr<ContextoUi> contexto,
                                            std::chrono::milliseconds limite) {
    const bool deepseek = proveedor == Proveedor::DeepSeek;
    const std::string nombre = deepseek ? "DeepSeek" : "Anthropic";
    GuardiaCancelacion cancelacion;
    Resultado<std::vector<ModeloDisponible>> lista = Error();
    auto base = url_proveedor(proveedor);
    auto cabeceras = deepseek ? cabeceras_deepseek(llave) : cabeceras_anthropic(llave);
    auto cliente = cliente_ia(limite, cancelacion.bandera());
    if (!base) {
        lista = base.error();
    } else if (!cabeceras) {
        lista = cabeceras.error();
    } else if (!cliente) {
        lista = cliente.error();
    } else {
        PeticionIa p{*base + (deepseek ? "/models" : "/v1/models?limit=100"), std::nullopt, std::move(*cabeceras)};
        auto r = co_await enviar_ia(pool, std::move(*cliente), std::move(p));
        if (!r)
            lista = Error("No se pudo contactar a " + nombre + ". Revise su conexión a internet.");
        else
            lista = pedir_lista(r, proveedor, nombre);
    }
    {
        std::lock_guard l(modelos->cerrojo);
        if (!lista) {
            modelos->estado = {EstadoModelos::Tipo::Error, lista.error().mostrar()};
        } else {
            modelos->estado = {EstadoModelos::Tipo::Listo, ""};
            modelos->listas[indice_lista(proveedor)] = std::move(*lista);
            if (validar) modelos->validada.emplace(proveedor, std::move(llave));
        }
    }
    if (contexto) contexto->pedir_repintado();
}

}  // namespace brinvel

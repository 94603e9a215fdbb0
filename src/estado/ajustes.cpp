#include "estado/ajustes.hpp"

#include "base/archivo.hpp"
#include "base/carpeta.hpp"
#include "base/modo_captura_ventana.hpp"
#include "base/texto.hpp"
#include "directorio/codigos.hpp"
#include "estado/json_estricto.hpp"
#include "estado/tiempo.hpp"

#include <algorithm>

namespace brinvel {

namespace {

using json::Valor;

Proveedor leer_proveedor(const Valor& v) {
    if (v.is_string()) return proveedor_de_nombre(v.get_ref<const std::string&>());
    if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) return proveedor_de_nombre(v.begin().key());
    json::fallar("invalid type: " + std::string(v.type_name()) + ", expected variant identifier");
}

Config leer_config(const Valor& v) {
    Config c;
    json::leer_registro(v, "struct Config", {"proveedor", "modelo"}, false, [&](size_t i, const Valor& x) {
        if (i == 0)
            c.proveedor = leer_proveedor(x);
        else
            c.modelo = json::leer_texto(x);
    });
    return c;
}

Conexion leer_conexion(const Valor& v) {
    Conexion c;
    json::leer_registro(v, "struct Conexion",
                        {"id", "codigo", "equipo", "alias", "primera", "ultima", "veces", "recordado"}, false,
                        [&](size_t i, const Valor& x) {
                            switch (i) {
                                case 0:
                                    c.id = json::leer_texto(x);
                                    break;
                                case 1:
                                    c.codigo = json::leer_texto(x);
                                    break;
                                case 2:
                                    c.equipo = json::leer_texto(x);
                                    break;
                                case 3:
                                    c.alias = json::leer_texto(x);
                                    break;
                                case 4:
                                    c.primera = json::leer_u64(x);
                                    break;
                                case 5:
                                    c.ultima = json::leer_u64(x);
                                    break;
                                case 6:
                                    c.veces = json::leer_u32(x);
                                    break;
                                default:
                                    c.recordado = json::leer_booleano(x);
                                    break;
                            }
                        });
    return c;
}

Reciente leer_reciente(const Valor& v) {
    Reciente r;
    json::leer_registro(v, "struct Reciente", {"id", "nombre", "codigo"}, false, [&](size_t i, const Valor& x) {
        (i == 0 ? r.id : i == 1 ? r.nombre : r.codigo) = json::leer_texto(x);
    });
    return r;
}

}  // namespace

std::string_view nombre_proveedor(Proveedor p) {
    switch (p) {
        case Proveedor::Claude:
            return "Claude";
        case Proveedor::DeepSeek:
            return "DeepSeek";
        case Proveedor::Otro:
            break;
    }
    return "Otro";
}

Proveedor proveedor_de_nombre(std::string_view nombre) {
    if (nombre == "Claude") return Proveedor::Claude;
    if (nombre == "DeepSeek") return Proveedor::DeepSeek;
    return Proveedor::Otro;
}

std::filesystem::path ruta_ajustes() { return carpeta_datos() / "ajustes.json"; }

Resultado<Ajustes> interpretar_ajustes(std::string_view texto) {
    auto raiz = json::analizar(texto);
    if (!raiz) return raiz.error();
    Ajustes a;
    try {
        json::leer_registro(
            *raiz, "struct Ajustes", {"tecnico", "historial", "recientes", "directorio", "ia"}, false,
            [&](size_t i, const Valor& x) {
                switch (i) {
                    case 0:
                        a.tecnico = json::leer_texto(x);
                        break;
                    case 1:
                        json::leer_lista(x, [&](const Valor& e) { a.historial.push_back(leer_conexion(e)); });
                        break;
                    case 2:
                        json::leer_lista(x, [&](const Valor& e) { a.recientes.push_back(leer_reciente(e)); });
                        break;
                    case 3:
                        a.directorio = json::leer_texto(x);
                        break;
                    default:
                        a.ia = leer_config(x);
                        break;
                }
            });
    } catch (const json::Fallo& f) {
        return Error(f.texto);
    }
    return a;
}

Resultado<Ajustes> leer_ajustes(const std::filesystem::path& ruta) {
    auto texto = leer_archivo(ruta);
    if (!texto) return texto.error();
    return interpretar_ajustes(*texto);
}

std::string texto_ajustes(const Ajustes& a) {
    nlohmann::ordered_json historial = nlohmann::ordered_json::array();
    for (const auto& c : a.historial) {
        historial.push_back({{"id", c.id},
                             {"codigo", c.codigo},
                             {"equipo", c.equipo},
                             {"alias", c.alias},
                             {"primera", c.primera},
                             {"ultima", c.ultima},
                             {"veces", c.veces},
                             {"recordado", c.recordado}});
    }
    nlohmann::ordered_json raiz = {
        {"tecnico", a.tecnico},
        {"historial", std::move(historial)},
        {"directorio", a.directorio},
        {"ia", {{"proveedor", nombre_proveedor(a.ia.proveedor)}, {"modelo", a.ia.modelo}}},
    };
    return raiz.dump(2);
}

void fusionar_recientes(Ajustes& a) {
    for (size_t i = 0; i < a.recientes.size(); ++i) {
        auto& r = a.recientes[i];
        if (buscar_conexion(a.historial, r.id)) continue;
        const uint64_t t = 1'000'000 - static_cast<uint64_t>(i);
        a.historial.push_back(Conexion{r.id, r.codigo, r.nombre, "", t, t, 1, false});
    }
    a.recientes.clear();
}

void ordenar_historial(Ajustes& a) {
    auto& h = a.historial;
    if (h.size() < 2) return;
    std::stable_sort(h.begin(), h.end(), [](const Conexion& x, const Conexion& y) { return x.ultima > y.ultima; });
    if (h.size() > MAXIMO_HISTORIAL) h.resize(MAXIMO_HISTORIAL);
}

void preparar_ajustes(Ajustes& a) {
    fusionar_recientes(a);
    ordenar_historial(a);
    if (recortar(a.tecnico).empty()) a.tecnico = nombre_tecnico_predeterminado();
}

Ajustes cargar_ajustes() {
    const std::filesystem::path ruta = ruta_ajustes();
    auto leidos = leer_ajustes(ruta);
    Ajustes a;
    if (leidos) {
        a = std::move(*leidos);
    } else {
        std::error_code ec;
        if (!en_modo_captura_ventana() && std::filesystem::exists(ruta, ec)) {
            std::filesystem::path copia = ruta;
            copia += ".ilegible";
            std::filesystem::copy_file(ruta, copia, std::filesystem::copy_options::overwrite_existing, ec);
        }
    }
    preparar_ajustes(a);
    return a;
}

Resultado<void> guardar_ajustes(const Ajustes& a) {
    if (en_modo_captura_ventana()) return {};
    if (auto r = crear_carpeta_privada(carpeta_datos()); !r) return r.error().contexto("ajustes.json");
    return con_contexto(escribir_archivo(ruta_ajustes(), texto_ajustes(a), ModoArchivo::Privado), "ajustes.json");
}

const Conexion* buscar_conexion(const std::vector<Conexion>& historial, std::string_view id) {
    auto it = std::find_if(historial.begin(), historial.end(), [&](const Conexion& c) { return c.id == id; });
    return it == historial.end() ? nullptr : &*it;
}

Conexion* buscar_conexion(std::vector<Conexion>& historial, std::string_view id) {
    return const_cast<Conexion*>(buscar_conexion(std::as_const(historial), id));
}

Resultado<void> nombrar_conexion(Ajustes& a, std::string_view id, std::string_view texto) {
    Conexion* c = buscar_conexion(a.historial, id);
    if (!c) return {};
    c->alias = std::string(primeros_caracteres(recortar(texto), MAXIMO_ALIAS));
    return guardar_ajustes(a);
}

Resultado<void> registrar_conexion(Ajustes& a, const std::array<uint8_t, 32>& llave,
                                   std::optional<std::string_view> marcado, std::string_view equipo, uint64_t ahora) {
    const std::string id = direccion_de_llave(llave);
    const std::string codigo = agrupar_codigo(marcado && comprobar_codigo(llave, *marcado) ? std::string(*marcado)
                                                                                           : codigo_de_llave(llave, 0));
    if (Conexion* c = buscar_conexion(a.historial, id)) {
        c->codigo = codigo;
        c->equipo = std::string(equipo);
        c->ultima = ahora;
        if (c->veces < UINT32_MAX) c->veces += 1;
    } else {
        a.historial.push_back(Conexion{id, codigo, std::string(equipo), "", ahora, ahora, 1, false});
    }
    ordenar_historial(a);
    return guardar_ajustes(a);
}

std::string codigo_de_conexion(const Conexion& c) { return codigo_de_conexion(c.codigo, c.id); }

}  // namespace brinvel

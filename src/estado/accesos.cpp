#include "estado/accesos.hpp"

#include "base/archivo.hpp"
#include "base/carpeta.hpp"
#include "base/modo_captura_ventana.hpp"
#include "directorio/codigos.hpp"
#include "estado/json_estricto.hpp"

#include <algorithm>

namespace brinvel {

namespace {

using json::Valor;

Permisos leer_permisos(const Valor& v) {
    Permisos p;
    json::leer_registro(v, "struct Permisos", {"control", "archivos", "portapapeles"}, true,
                        [&](size_t i, const Valor& x) {
                            (i == 0 ? p.control : i == 1 ? p.archivos : p.portapapeles) = json::leer_booleano(x);
                        });
    return p;
}

Acceso leer_acceso(const Valor& v) {
    Acceso a;
    json::leer_registro(v, "struct Acceso", {"llave", "tecnico", "desde", "ultimo", "permisos"}, true,
                        [&](size_t i, const Valor& x) {
                            switch (i) {
                                case 0:
                                    a.llave = json::leer_texto(x);
                                    break;
                                case 1:
                                    a.tecnico = json::leer_texto(x);
                                    break;
                                case 2:
                                    a.desde = json::leer_u64(x);
                                    break;
                                case 3:
                                    a.ultimo = json::leer_u64(x);
                                    break;
                                default:
                                    a.permisos = leer_permisos(x);
                                    break;
                            }
                        });
    return a;
}

}  // namespace

std::filesystem::path ruta_accesos() { return carpeta_datos() / "accesos.json"; }

Resultado<std::vector<Acceso>> interpretar_accesos(std::string_view texto) {
    auto raiz = json::analizar(texto);
    if (!raiz) return raiz.error();
    std::vector<Acceso> accesos;
    try {
        json::leer_lista(*raiz, [&](const Valor& e) { accesos.push_back(leer_acceso(e)); });
    } catch (const json::Fallo& f) {
        return Error(f.texto);
    }
    return accesos;
}

std::vector<Acceso> cargar_accesos() {
    if (en_modo_captura_ventana()) return {};
    auto texto = leer_archivo(ruta_accesos());
    if (!texto) return {};
    auto accesos = interpretar_accesos(*texto);
    return accesos ? std::move(*accesos) : std::vector<Acceso>{};
}

std::string texto_accesos(const std::vector<Acceso>& accesos) {
    nlohmann::ordered_json lista = nlohmann::ordered_json::array();
    for (const auto& a : accesos) {
        lista.push_back({{"llave", a.llave},
                         {"tecnico", a.tecnico},
                         {"desde", a.desde},
                         {"ultimo", a.ultimo},
                         {"permisos",
                          {{"control", a.permisos.control},
                           {"archivos", a.permisos.archivos},
                           {"portapapeles", a.permisos.portapapeles}}}});
    }
    return lista.dump(2);
}

Resultado<void> guardar_accesos(const std::vector<Acceso>& accesos) {
    if (en_modo_captura_ventana()) return {};
    if (auto r = crear_carpeta_privada(carpeta_datos()); !r) return r.error().contexto("accesos.json");
    return con_contexto(escribir_archivo(ruta_accesos(), texto_accesos(accesos), ModoArchivo::Privado), "accesos.json");
}

std::optional<Acceso> buscar_acceso(const std::vector<Acceso>& accesos, const std::array<uint8_t, 32>& llave) {
    const std::string texto = direccion_de_llave(llave);
    for (const auto& a : accesos) {
        if (a.llave == texto) return a;
    }
    return std::nullopt;
}

bool quitar_acceso(std::vector<Acceso>& accesos, std::string_view llave) {
    std::erase_if(accesos, [&](const Acceso& a) { return a.llave == llave; });
    return guardar_accesos(accesos).has_value();
}

Resultado<void> recordar_acceso(std::vector<Acceso>& accesos, Acceso nuevo) {
    std::erase_if(accesos, [&](const Acceso& a) { return a.llave == nuevo.llave; });
    accesos.push_back(std::move(nuevo));
    return guardar_accesos(accesos);
}

}  // namespace brinvel

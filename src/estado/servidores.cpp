#include "estado/servidores.hpp"

#include "base/archivo.hpp"
#include "base/carpeta.hpp"
#include "base/texto.hpp"
#include "nodo/url_relevo.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace brinvel {

namespace {

constexpr std::string_view ESQUEMA = "https://";

// The value of `clave`, a text that is not blank.
Resultado<std::string> texto_de(const nlohmann::json& v, std::string_view clave) {
    if (!v.is_string()) return Error("\"" + std::string(clave) + "\" debe ser un texto entre comillas");
    std::string t(recortar(v.get<std::string>()));
    if (t.empty()) return Error("\"" + std::string(clave) + "\" está vacío");
    return Resultado<std::string>(boost::system::in_place_value, std::move(t));
}

Resultado<FuenteServidores> leer_objeto(const nlohmann::json& o, const std::filesystem::path& carpeta) {
    if (!o.is_object()) return Error("debe ser un objeto JSON, entre llaves { }");
    FuenteServidores f;
    for (const auto& [clave, valor] : o.items()) {
        auto t = texto_de(valor, clave);
        if (clave == "directorio") {
            if (!t) return t.error();
            if (minusculas_texto(std::string_view(*t).substr(0, ESQUEMA.size())) != ESQUEMA)
                return Error("\"directorio\" debe empezar con https://");
            f.directorio = *t;
        } else if (clave == "relevo") {
            if (!t) return t.error();
            if (auto u = leer_url_relevo(*t); !u) return u.error();
            f.relevo = *t;
        } else if (clave == "ca_extra") {
            if (!t) return t.error();
            std::filesystem::path ca(*t);
            if (ca.is_relative()) ca = carpeta / ca;
            const int fd = ::open(ca.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return error_del_sistema(errno).contexto("no se puede leer el archivo de \"ca_extra\" " + ca.string());
            ::close(fd);
            f.ca_extra = ca.string();
        } else {
            return Error("clave desconocida \"" + clave + "\" (se esperan \"directorio\", \"relevo\" y \"ca_extra\")");
        }
    }
    return f;
}

// `b` over `a`, value by value.
void sobreponer(FuenteServidores& a, const FuenteServidores& b) {
    if (b.directorio) a.directorio = b.directorio;
    if (b.relevo) a.relevo = b.relevo;
    if (b.ca_extra) a.ca_extra = b.ca_extra;
}

}  // namespace

std::filesystem::path ruta_servidores_sistema() { return BRINVEL_CONFIGURACION_SISTEMA; }

std::filesystem::path ruta_servidores_usuario() { return carpeta_datos() / ARCHIVO_SERVIDORES; }

Resultado<FuenteServidores> leer_servidores(const std::filesystem::path& ruta) {
    auto texto = leer_archivo(ruta);
    if (!texto) {
        std::error_code e;
        if (!std::filesystem::exists(ruta, e) && !e) return FuenteServidores{};
        return texto.error().contexto(ruta.string());
    }
    auto fallo = [&](const Error& e) { return e.contexto(ruta.string()); };
    nlohmann::json o;
    try {
        o = nlohmann::json::parse(*texto);
    } catch (const nlohmann::json::parse_error& e) {
        return fallo(Error("no es JSON válido (error cerca del carácter " + std::to_string(e.byte) + ")"));
    }
    auto f = leer_objeto(o, ruta.parent_path());
    if (!f) return fallo(f.error());
    return f;
}

FuenteServidores servidores_del_entorno(const char* relevo, const char* ca_extra) {
    FuenteServidores f;
    if (relevo && *relevo) f.relevo = relevo;
    if (ca_extra && *ca_extra) f.ca_extra = ca_extra;
    return f;
}

Servidores resolver_servidores(const FuenteServidores& entorno, const std::filesystem::path& usuario,
                               const std::filesystem::path& sistema, std::FILE* avisos) {
    FuenteServidores f;
    for (const auto& ruta : {sistema, usuario}) {
        auto leida = leer_servidores(ruta);
        if (leida) {
            sobreponer(f, *leida);
            continue;
        }
        const std::string aviso = "Brinvel no usa los servidores de " + leida.error().mostrar() +
                                  ". Mientras tanto usa los de otro archivo o los integrados; corrija el archivo y "
                                  "vuelva a abrir Brinvel.\n";
        std::fputs(aviso.c_str(), avisos);
    }
    sobreponer(f, entorno);
    Servidores s;
    if (f.directorio) s.directorio = *f.directorio;
    if (f.relevo) s.relevo = *f.relevo;
    s.ca_extra = f.ca_extra;
    return s;
}

}  // namespace brinvel

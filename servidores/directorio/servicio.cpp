#include "servicio.hpp"

#include "base/identidad.hpp"
#include "proto/directorio_protocolo.hpp"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <chrono>

namespace brinvel::directorio {

namespace {

Respuesta respuesta(unsigned estado, std::string detalle, std::string cuerpo = {}) {
    return Respuesta{estado, std::move(cuerpo), std::move(detalle)};
}

bool es_hex(const std::string& s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

std::optional<int64_t> entero(const nlohmann::json& j) {
    if (j.is_number_unsigned()) {
        auto v = j.get<uint64_t>();
        if (v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<int64_t>(v);
    }
    if (j.is_number_integer()) return j.get<int64_t>();
    return std::nullopt;
}

// "/v1//equipo" and "//v1/equipo" are the same path: a base address written
// with a trailing "/" still reaches us.
std::string ruta_limpia(const std::string& objetivo) {
    std::string r;
    for (char c : objetivo.substr(0, objetivo.find('?')))
        if (!(c == '/' && !r.empty() && r.back() == '/')) r += c;
    return r;
}

}  // namespace

std::string abreviar(const std::string& hex) { return hex.substr(0, 8) + "…"; }

// A refused request: logged once per burst.
Respuesta rechazo(LimitadorVentana::Admision a, std::string detalle) {
    Respuesta r = respuesta(429, std::move(detalle));
    r.registrar = a == LimitadorVentana::Admision::no;
    return r;
}

Servicio::Servicio(Almacen& almacen, OpcionesServicio opciones)
    : almacen_(almacen),
      op_(std::move(opciones)),
      consultas_(op_.consultas_por_minuto, 60),
      registros_(op_.registros_por_minuto, 60) {
    if (sodium_init() < 0) std::abort();
}

int64_t Servicio::ahora() const {
    if (op_.reloj) return op_.reloj();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Respuesta Servicio::atender(const Peticion& p) {
    std::string ruta = ruta_limpia(p.ruta);
    if (ruta == RUTA_REGISTRO) {
        if (p.metodo != "POST") return respuesta(405, "método no admitido");
        return registrar(p.cuerpo, p.clave.empty() ? p.cliente : p.clave);
    }
    if (ruta.rfind(RUTA_EQUIPO, 0) == 0) {
        if (p.metodo != "GET") return respuesta(405, "método no admitido");
        return consultar(ruta.substr(RUTA_EQUIPO.size()), p.clave.empty() ? p.cliente : p.clave);
    }
    return respuesta(404, "ruta desconocida");
}

Respuesta Servicio::registrar(const std::string& texto, const std::string& clave) {
    if (auto a = registros_.admitir(clave, ahora()); a != LimitadorVentana::Admision::si)
        return rechazo(a, "demasiados registros");
    auto cuerpo = nlohmann::json::parse(texto, nullptr, false);
    if (!cuerpo.is_object()) return respuesta(400, "cuerpo no es un objeto JSON");
    auto campo = [&](const char* k) -> const nlohmann::json* {
        auto i = cuerpo.find(k);
        return i == cuerpo.end() ? nullptr : &*i;
    };
    const auto *id = campo(CAMPO_ID), *firma = campo(CAMPO_FIRMA), *ts = campo(CAMPO_TS),
               *variante = campo(CAMPO_VARIANTE);
    if (!id || !id->is_string() || id->get_ref<const std::string&>().size() != 64 ||
        !es_hex(id->get_ref<const std::string&>()))
        return respuesta(400, "id inválido");
    const std::string& id_texto = id->get_ref<const std::string&>();
    if (!firma || !firma->is_string() || firma->get_ref<const std::string&>().size() != 128 ||
        !es_hex(firma->get_ref<const std::string&>()))
        return respuesta(400, "firma inválida " + abreviar(id_texto));
    auto t = ts ? entero(*ts) : std::nullopt;
    if (!t) return respuesta(400, "ts inválido " + abreviar(id_texto));
    auto v = variante ? entero(*variante) : std::nullopt;
    if (!v || *v < 0 || *v >= VARIANTES) return respuesta(400, "variante fuera de 0..15 " + abreviar(id_texto));
    int64_t reloj = ahora();
    if (*t < reloj - op_.margen_ts || *t > reloj + op_.margen_ts)
        return respuesta(400, "ts fuera de margen " + abreviar(id_texto));

    auto llave_bytes = de_hex(id_texto);
    auto firma_bytes = de_hex(firma->get_ref<const std::string&>());
    std::string firmado = texto_firmado(id_texto, static_cast<unsigned>(*v), static_cast<uint64_t>(*t));
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(firma_bytes->data()),
                                    reinterpret_cast<const unsigned char*>(firmado.data()), firmado.size(),
                                    reinterpret_cast<const unsigned char*>(llave_bytes->data())) != 0)
        return respuesta(403, "firma incorrecta " + abreviar(id_texto));

    LlavePublica llave;
    std::copy(llave_bytes->begin(), llave_bytes->end(), llave.begin());
    std::string codigo = codigo_de_llave(llave, static_cast<uint8_t>(*v));
    Entrada e{a_hex(llave), static_cast<unsigned>(*v), reloj, *t};
    auto r = almacen_.registrar(codigo, e);
    if (!r) return respuesta(500, r.error().mostrar());
    switch (*r) {
        case Almacen::Guardado::Ocupado:
            return respuesta(409, codigo + " ocupado " + abreviar(e.llave));
        case Almacen::Guardado::Anterior:
            return respuesta(400, "registro anterior al último " + abreviar(e.llave));
        case Almacen::Guardado::Hecho:
            break;
    }
    return respuesta(200, codigo + " " + abreviar(e.llave), codificar_registrado(codigo, *v));
}

Respuesta Servicio::consultar(const std::string& codigo, const std::string& clave) {
    int64_t reloj = ahora();
    if (auto a = consultas_.admitir(clave, reloj); a != LimitadorVentana::Admision::si)
        return rechazo(a, "demasiadas consultas");
    if (normalizar_codigo(codigo) != codigo) return respuesta(404, "código malformado");
    auto e = almacen_.buscar(codigo);
    if (!e) return respuesta(500, e.error().mostrar());
    if (!*e) return respuesta(404, codigo + " desconocido");
    if (reloj - (*e)->visto > op_.vigencia) return respuesta(410, codigo + " sin registro reciente");
    return respuesta(200, codigo + " " + abreviar((*e)->llave), codificar_equipo((*e)->llave));
}

Resultado<size_t> Servicio::barrer() { return almacen_.borrar_vistos_antes(ahora() - op_.retencion); }

}  // namespace brinvel::directorio

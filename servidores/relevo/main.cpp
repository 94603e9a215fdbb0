// brinvel-relevo: the relay server, configured by command-line options.
#include "servidor_relevo.hpp"

#include "linea/ordenes.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace brinvel;

// The usage, with the defaults the server really has.
DescripcionOrden descripcion() {
    const OpcionesRelevo d;
    auto n = [](auto v) { return std::to_string(v); };
    return {"brinvel-relevo",
            BRINVEL_VERSION,
            "--certificado CERT.pem --llave LLAVE.pem [opciones]",
            {{"certificado", "CERT.pem", "certificado del servidor (PEM)"},
             {"llave", "LLAVE.pem", "llave privada del certificado (PEM)"},
             {"escuchar", "DIR:PUERTO",
              "dirección HTTPS (predeterminada " + d.escuchar.address().to_string() + ":" + n(d.escuchar.port()) +
                  "; [::]:" + n(d.escuchar.port()) + " para IPv4 e IPv6)"},
             {"stun", "PUERTO", "primer puerto STUN UDP (predeterminado " + n(d.puerto_stun) + ")"},
             {"stun2", "PUERTO",
              "segundo puerto STUN UDP (predeterminado " + n(d.puerto_stun2) +
                  ")\n(el programa pregunta siempre en esos dos)"},
             {"max-conexiones", "N", "conexiones abiertas a la vez (predeterminado " + n(d.maximo_conexiones) + ")"},
             {"sin-autenticar", "MS",
              "plazo para demostrar la llave (predeterminado " + n(d.limite_sin_autenticar.count()) + ")"},
             {"cola", "BYTES", "bytes en espera por cliente (predeterminado " + n(d.maximo_cola) + ")"},
             {"silencioso", "", "sin líneas de registro"}}};
}

Resultado<boost::asio::ip::tcp::endpoint> leer_punto(std::string_view t) {
    std::string_view dir, puerto;
    if (!t.empty() && t.front() == '[') {
        auto cierre = t.find("]:");
        if (cierre == std::string_view::npos) return Error("se esperaba [DIR]:PUERTO");
        dir = t.substr(1, cierre - 1);
        puerto = t.substr(cierre + 2);
    } else {
        auto dos = t.rfind(':');
        if (dos == std::string_view::npos) return Error("se esperaba DIR:PUERTO");
        dir = t.substr(0, dos);
        puerto = t.substr(dos + 1);
    }
    boost::system::error_code e;
    auto a = boost::asio::ip::make_address(std::string(dir), e);
    if (e) return Error("dirección no válida: " + std::string(dir));
    unsigned long p = 0;
    try {
        p = std::stoul(std::string(puerto));
    } catch (...) {
        return Error("puerto no válido: " + std::string(puerto));
    }
    if (p > 65535) return Error("puerto no válido: " + std::string(puerto));
    return boost::asio::ip::tcp::endpoint(a, static_cast<uint16_t>(p));
}

Resultado<unsigned long> leer_numero(std::string_view t, unsigned long maximo) {
    try {
        size_t usados = 0;
        unsigned long n = std::stoul(std::string(t), &usados);
        if (usados == t.size() && n <= maximo) return n;
    } catch (...) {}
    return Error("número no válido: " + std::string(t));
}

Resultado<OpcionesRelevo> leer_opciones(const OrdenLeida& orden) {
    OpcionesRelevo o;
    for (const auto& [a, v] : orden.opciones) {
        if (a == "silencioso") {
            o.registrar = false;
        } else if (a == "escuchar") {
            auto p = leer_punto(v);
            if (!p) return p.error().contexto("--escuchar");
            o.escuchar = *p;
        } else if (a == "certificado") {
            o.certificado = v;
        } else if (a == "llave") {
            o.llave = v;
        } else {
            auto n = leer_numero(v, a.starts_with("stun") ? 65535 : 1ul << 40);
            if (!n) return n.error().contexto("--" + a);
            if (a == "stun") o.puerto_stun = static_cast<uint16_t>(*n);
            if (a == "stun2") o.puerto_stun2 = static_cast<uint16_t>(*n);
            if (a == "max-conexiones") o.maximo_conexiones = *n;
            if (a == "sin-autenticar") o.limite_sin_autenticar = std::chrono::milliseconds(*n);
            if (a == "cola") o.maximo_cola = *n;
        }
    }
    if (o.certificado.empty() || o.llave.empty()) return Error("faltan --certificado y --llave");
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const auto d = descripcion();
    auto orden = leer_orden(argc, argv, d);
    if (auto* fin = std::get_if<FinOrden>(&orden)) return fin->estado;
    auto opciones = leer_opciones(std::get<OrdenLeida>(orden));
    if (!opciones) return error_de_uso(d, opciones.error().mostrar());

    // Signals are taken synchronously below; block them before any thread starts.
    sigset_t senales;
    sigemptyset(&senales);
    sigaddset(&senales, SIGINT);
    sigaddset(&senales, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &senales, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    auto servidor = ServidorRelevo::crear(std::move(*opciones));
    if (!servidor) {
        std::fprintf(stderr, "brinvel-relevo: %s\n", servidor.error().mostrar().c_str());
        return 1;
    }
    (*servidor)->iniciar();
    int senal = 0;
    sigwait(&senales, &senal);
    (*servidor)->detener();
    return 0;
}

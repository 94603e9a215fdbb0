// brinvel-directorio: the directory service that maps codes to keys.
#include "servidor.hpp"

#include "linea/ordenes.hpp"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string_view>

namespace {

using brinvel::directorio::OpcionesServidor;

constexpr unsigned long MAXIMO_HILOS = 256;
constexpr const char* ARCHIVO_BASE = "directorio.sqlite";

brinvel::DescripcionOrden descripcion() {
    const OpcionesServidor d;
    return {
        "brinvel-directorio",
        BRINVEL_VERSION,
        "--certificado CERT.pem --llave LLAVE.pem [opciones]",
        {{"certificado", "CERT.pem", "certificado del servidor (PEM)"},
         {"llave", "LLAVE.pem", "llave privada del certificado (PEM)"},
         {"direccion", "IP", "dirección donde escucha (predeterminada " + d.direccion + "; 0.0.0.0 o :: para todas)"},
         {"puerto", "N", "puerto HTTPS (predeterminado " + std::to_string(d.puerto) + "; 0 toma uno libre)"},
         {"base", "ARCHIVO",
          std::string("base de datos SQLite (predeterminada $STATE_DIRECTORY/") + ARCHIVO_BASE +
              "\ncuando systemd da STATE_DIRECTORY; si no, es obligatoria)"},
         {"hilos", "N",
          "hilos que atienden (predeterminado " + std::to_string(d.hilos) + ", máximo " + std::to_string(MAXIMO_HILOS) +
              ")"}}};
}

// The store's place when --base is not given: the service's state folder
// (the first one, when systemd gives several), never the working directory.
std::string base_predeterminada() {
    const char* estado = std::getenv("STATE_DIRECTORY");
    if (!estado || !*estado) return {};
    std::string_view primera(estado);
    primera = primera.substr(0, primera.find(':'));
    return (std::filesystem::path(primera) / ARCHIVO_BASE).string();
}

}  // namespace

int main(int argc, char** argv) {
    const auto d = descripcion();
    auto orden = brinvel::leer_orden(argc, argv, d);
    if (auto* fin = std::get_if<brinvel::FinOrden>(&orden)) return fin->estado;
    auto error_de_uso = [&](const std::string& motivo) { return brinvel::error_de_uso(d, motivo); };
    OpcionesServidor op;
    op.base_datos.clear();
    for (const auto& [a, v] : std::get<brinvel::OrdenLeida>(orden).opciones) {
        if (a == "certificado")
            op.certificado = v;
        else if (a == "llave")
            op.llave = v;
        else if (a == "direccion")
            op.direccion = v;
        else if (a == "base")
            op.base_datos = v;
        else if (a == "puerto" || a == "hilos") {
            char* fin = nullptr;
            unsigned long n = std::strtoul(v.c_str(), &fin, 10);
            if (v.empty() || *fin || n > 65535 || (a == "hilos" && (n == 0 || n > MAXIMO_HILOS)))
                return error_de_uso("valor no válido de --" + a + ": " + v);
            if (a == "puerto")
                op.puerto = static_cast<uint16_t>(n);
            else
                op.hilos = static_cast<unsigned>(n);
        }
    }
    if (op.certificado.empty() || op.llave.empty()) return error_de_uso("faltan --certificado y --llave");
    if (op.base_datos.empty()) op.base_datos = base_predeterminada();
    if (op.base_datos.empty()) return error_de_uso("falta --base (no hay STATE_DIRECTORY)");
    auto s = brinvel::directorio::ServidorDirectorio::crear(op);
    if (!s) {
        std::cerr << "brinvel-directorio: " << s.error().mostrar() << "\n";
        return 1;
    }
    std::cout << "escuchando en https://"
              << (op.direccion.find(':') != std::string::npos ? "[" + op.direccion + "]" : op.direccion) << ":"
              << (*s)->puerto() << std::endl;
    (*s)->esperar();
    return 0;
}

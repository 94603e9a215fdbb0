// brinvel-directorio: the directory service that maps codes to keys.
#include "servidor.hpp"

#include <cstdlib>
#include <iostream>
#include <string_view>

namespace {

void uso() {
    std::cerr << "uso: brinvel-directorio --certificado PEM --llave PEM [--direccion IP] [--puerto N]\n"
                 "                         [--base ARCHIVO.sqlite] [--hilos N]\n";
}

}  // namespace

int main(int argc, char** argv) {
    brinvel::directorio::OpcionesServidor op;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (i + 1 >= argc) {
            uso();
            return 2;
        }
        std::string v = argv[++i];
        char* fin = nullptr;
        if (a == "--certificado") op.certificado = v;
        else if (a == "--llave") op.llave = v;
        else if (a == "--direccion") op.direccion = v;
        else if (a == "--base") op.base_datos = v;
        else if (a == "--puerto" || a == "--hilos") {
            unsigned long n = std::strtoul(v.c_str(), &fin, 10);
            if (v.empty() || *fin || n > 65535 || (a == "--hilos" && (n == 0 || n > 256))) {
                uso();
                return 2;
            }
            if (a == "--puerto") op.puerto = static_cast<uint16_t>(n);
            else op.hilos = static_cast<unsigned>(n);
        } else {
            uso();
            return 2;
        }
    }
    if (op.certificado.empty() || op.llave.empty()) {
        uso();
        return 2;
    }
    auto s = brinvel::directorio::ServidorDirectorio::crear(op);
    if (!s) {
        std::cerr << "brinvel-directorio: " << s.error().mostrar() << "\n";
        return 1;
    }
    std::cout << "escuchando en https://" << (op.direccion.find(':') != std::string::npos ? "[" + op.direccion + "]"
                                                                                          : op.direccion)
              << ":" << (*s)->puerto() << std::endl;
    (*s)->esperar();
    return 0;
}

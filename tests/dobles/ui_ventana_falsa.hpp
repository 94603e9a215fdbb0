// A window shell that records the commands it receives and reports the state
// a test sets.
#pragma once

#include "ventana/ventana.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace prueba {

class VentanaFalsa final : public brinvel::ComandosVentana {
public:
    brinvel::EstadoVentana reportado;
    std::vector<std::string> ordenes;
    brinvel::ManejadorCaptura captura;
    std::vector<brinvel::EventoEntrada> entradas;  // this frame's input events
    int cruces = 0;

    brinvel::EstadoVentana estado() const override { return reportado; }
    void minimizar(bool si) override { anotar(si ? "minimizar" : "desminimizar"); }
    void maximizar(bool si) override { anotar(si ? "maximizar" : "desmaximizar"); }
    void pantalla_completa(bool si) override { anotar(si ? "pantalla_completa" : "sin_pantalla_completa"); }
    void redimensionable(bool si) override { anotar(si ? "redimensionable" : "fija"); }
    void botones(bool c, bool mi, bool ma) override {
        anotar(std::string("botones ") + (c ? "C" : "-") + (mi ? "N" : "-") + (ma ? "X" : "-"));
    }
    void tamano_interior(ImVec2 t) override { anotar("tamano " + par(t)); }
    void tamano_minimo(ImVec2 t) override { anotar("minimo " + par(t)); }
    void posicion_exterior(ImVec2 p) override { anotar("posicion " + par(p)); }
    void nivel(brinvel::NivelVentana n) override {
        anotar(n == brinvel::NivelVentana::SiempreEncima ? "encima" : "nivel_normal");
    }
    void enfocar() override { anotar("enfocar"); }
    void pedir_atencion() override { anotar("atencion"); }
    void capturar(brinvel::ManejadorCaptura m) override {
        anotar("captura");
        captura = std::move(m);
    }

    const std::vector<brinvel::EventoEntrada>& eventos() const override { return entradas; }
    void cursor_cruz() override { ++cruces; }

    std::vector<std::string> tomar() {
        auto r = std::move(ordenes);
        ordenes.clear();
        return r;
    }

private:
    static std::string par(ImVec2 v) {
        char s[64];
        std::snprintf(s, sizeof s, "%gx%g", v.x, v.y);
        return s;
    }
    void anotar(std::string s) { ordenes.push_back(std::move(s)); }
};

}  // namespace prueba

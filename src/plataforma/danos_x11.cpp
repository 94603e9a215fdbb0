#include "plataforma/danos_x11.hpp"

#include "plataforma/x11.hpp"

#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

namespace brinvel {

namespace {

bool hay_extensiones(Display* d, int& evento_danos) {
    int error = 0, evento_fijos = 0, mayor = 0, menor = 0;
    if (!XFixesQueryExtension(d, &evento_fijos, &error)) return false;
    if (!XFixesQueryVersion(d, &mayor, &menor) || mayor < 2) return false;
    if (!XDamageQueryExtension(d, &evento_danos, &error)) return false;
    return XDamageQueryVersion(d, &mayor, &menor) != 0;
}

// One damage object on the root window, reporting only when its damage goes
// from empty to not empty: a still screen costs no traffic at all.
class DanosX11 final : public ServicioDanos {
public:
    explicit DanosX11(int evento) : evento_(evento) {}

    ~DanosX11() override { soltar(); }

    Danos tomar() override {
        auto dr = conexion_x11();
        if (!dr) return Danos::completos();
        Display* d = *dr;
        if (numero_conexion_x11() != numero_ || !dano_) {
            // A new connection: whatever happened meanwhile is unknown.
            crear(d);
            return Danos::completos();
        }
        bool avisado = false;
        XEvent e;
        while (XCheckTypedEvent(d, evento_ + XDamageNotify, &e)) avisado = true;
        if (conexion_x11_perdida(d)) return Danos::completos();
        if (!avisado) return {};
        TrampaErroresX11 trampa(d);
        XDamageSubtract(d, dano_, None, region_);
        int n = 0;
        XRectangle* r = XFixesFetchRegion(d, region_, &n);
        Danos danos;
        for (int i = 0; r && i < n; ++i)
            danos.zonas.push_back({double(r[i].x), double(r[i].y), double(r[i].width), double(r[i].height)});
        if (r) XFree(r);
        if (!trampa.revisar()) {
            soltar();
            return Danos::completos();
        }
        // Told of damage but given no area: take it as everything.
        if (danos.zonas.empty()) danos.todo = true;
        return danos;
    }

private:
    void crear(Display* d) {
        soltar();
        numero_ = numero_conexion_x11();
        conexion_ = d;
        TrampaErroresX11 trampa(d);
        dano_ = XDamageCreate(d, DefaultRootWindow(d), XDamageReportNonEmpty);
        region_ = XFixesCreateRegion(d, nullptr, 0);
        if (!trampa.revisar()) {
            dano_ = 0;
            region_ = 0;
        }
    }

    void soltar() {
        if (dano_ && numero_ == numero_conexion_x11() && !conexion_x11_perdida(conexion_)) {
            TrampaErroresX11 trampa(conexion_);
            XDamageDestroy(conexion_, dano_);
            XFixesDestroyRegion(conexion_, region_);
            (void)trampa.revisar();
        }
        dano_ = 0;
        region_ = 0;
    }

    const int evento_;
    Display* conexion_ = nullptr;
    uint64_t numero_ = 0;
    Damage dano_ = 0;
    XserverRegion region_ = 0;
};

}  // namespace

std::unique_ptr<ServicioDanos> danos_x11() {
    auto d = conexion_x11();
    if (!d) return nullptr;
    int evento = 0;
    if (!hay_extensiones(*d, evento)) return nullptr;
    return std::make_unique<DanosX11>(evento);
}

}  // namespace brinvel

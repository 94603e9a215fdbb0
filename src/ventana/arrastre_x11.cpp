#include "ventana/arrastre_x11.hpp"

#include <array>  // before Xlibint.h, whose min and max macros break it

#include <X11/Xatom.h>
#include <X11/Xlibint.h>

namespace brinvel {

namespace {

using Conversor = Bool (*)(Display*, XEvent*, xEvent*);

// The server's pointer events in the window, and the protocol's messages.
constexpr std::array<int, 4> TIPOS_VIGILADOS = {ClientMessage, MotionNotify, ButtonPress, ButtonRelease};

// A wire event's type without its "sent by a client" bit.
constexpr int MASCARA_TIPO = 0x7f;

std::array<Conversor, TIPOS_VIGILADOS.size()> PREVIOS{};
VigiaArrastre* ACTIVO = nullptr;

// XDND: bit 0 of an XdndEnter's second word says that more than three types
// are offered, listed in the source's XdndTypeList.
constexpr long MAS_DE_TRES_TIPOS = 1;
constexpr long MAXIMO_TIPOS = 1024;

Conversor previo(int tipo) {
    for (size_t i = 0; i < TIPOS_VIGILADOS.size(); ++i)
        if (TIPOS_VIGILADOS[i] == tipo) return PREVIOS[i];
    return nullptr;
}

Bool al_convertir(Display* d, XEvent* evento, xEvent* cable) {
    const Conversor p = previo(cable->u.u.type & MASCARA_TIPO);
    const Bool r = p ? p(d, evento, cable) : False;
    if (!r || !ACTIVO) return r;
    switch (evento->type) {
        case ClientMessage:
            ACTIVO->anotar(evento->xclient);
            break;
        case MotionNotify:
            ACTIVO->anotar_puntero(evento->xmotion.window);
            break;
        case ButtonPress:
        case ButtonRelease:
            ACTIVO->anotar_puntero(evento->xbutton.window);
            break;
        default:
            break;
    }
    return r;
}

}  // namespace

VigiaArrastre::VigiaArrastre(Display* d, Window ventana) : d_(d), ventana_(ventana) {
    enter_ = XInternAtom(d, "XdndEnter", False);
    position_ = XInternAtom(d, "XdndPosition", False);
    leave_ = XInternAtom(d, "XdndLeave", False);
    drop_ = XInternAtom(d, "XdndDrop", False);
    lista_tipos_ = XInternAtom(d, "XdndTypeList", False);
    uri_ = XInternAtom(d, "text/uri-list", False);
    ACTIVO = this;
    for (size_t i = 0; i < TIPOS_VIGILADOS.size(); ++i)
        PREVIOS[i] = XESetWireToEvent(d, TIPOS_VIGILADOS[i], al_convertir);
}

VigiaArrastre::~VigiaArrastre() {
    for (size_t i = 0; i < TIPOS_VIGILADOS.size(); ++i) {
        XESetWireToEvent(d_, TIPOS_VIGILADOS[i], PREVIOS[i]);
        PREVIOS[i] = nullptr;
    }
    ACTIVO = nullptr;
}

void VigiaArrastre::anotar(const XClientMessageEvent& e) {
    if (e.window != ventana_ || e.format != 32) return;
    const auto tipo = e.message_type;
    if (tipo == enter_) {
        en_curso_ = true;
        fuente_ = static_cast<Window>(e.data.l[0]);
        tipos_por_leer_ = (e.data.l[1] & MAS_DE_TRES_TIPOS) != 0;
        con_archivos_ = false;
        for (int i = 2; i < 5; ++i)
            if (static_cast<Atom>(e.data.l[i]) == uri_) con_archivos_ = true;
    } else if (tipo == position_) {
        en_curso_ = fuente_ == static_cast<Window>(e.data.l[0]);
    } else if (tipo == leave_ || tipo == drop_) {
        en_curso_ = false;
    }
}

bool VigiaArrastre::arrastrando() {
    if (!en_curso_) return false;
    if (tipos_por_leer_) {
        tipos_por_leer_ = false;
        Atom tipo = 0;
        int formato = 0;
        unsigned long n = 0, resto = 0;
        unsigned char* datos = nullptr;
        if (XGetWindowProperty(d_, fuente_, lista_tipos_, 0, MAXIMO_TIPOS, False, XA_ATOM, &tipo, &formato, &n, &resto,
                               &datos) == Success &&
            datos) {
            if (formato == 32) {
                const auto* tipos = reinterpret_cast<const Atom*>(datos);
                for (unsigned long i = 0; i < n; ++i)
                    if (tipos[i] == uri_) con_archivos_ = true;
            }
            XFree(datos);
        }
    }
    return con_archivos_;
}

}  // namespace brinvel

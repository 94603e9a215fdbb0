#include "plataforma/teclas_xkb.hpp"

namespace brinvel {

TeclasXkb TeclasXkb::leer(Display* d) {
    TeclasXkb t;
    XkbDescPtr x = XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (x) t.xkb_.reset(x, [](XkbDescPtr p) { XkbFreeKeyboard(p, 0, True); });
    return t;
}

KeySym TeclasXkb::simbolo(KeyCode kc, int grupo, unsigned modificadores) const {
    XkbDescPtr x = xkb_.get();
    if (!x->map || kc < x->min_key_code || kc > x->max_key_code) return NoSymbol;
    const int grupos = XkbKeyNumGroups(x, kc);
    if (grupos == 0) return NoSymbol;
    // A group the key lacks falls into one it has, as the key says.
    int g = grupo;
    if (g >= grupos) {
        const unsigned info = XkbKeyGroupInfo(x, kc);
        switch (XkbOutOfRangeGroupAction(info)) {
            case XkbRedirectIntoRange: {
                const int destino = int(XkbOutOfRangeGroupNumber(info));
                g = destino < grupos ? destino : 0;
                break;
            }
            case XkbClampIntoRange:
                g = grupos - 1;
                break;
            default:
                g = grupo % grupos;
                break;
        }
    }
    XkbKeyTypePtr tipo = XkbKeyKeyType(x, kc, g);
    int nivel = 0;
    const unsigned mods = modificadores & tipo->mods.mask;
    for (int i = 0; i < tipo->map_count; ++i)
        if (tipo->map[i].active && tipo->map[i].mods.mask == mods) {
            nivel = tipo->map[i].level;
            break;
        }
    if (nivel >= XkbKeyGroupWidth(x, kc, g)) return NoSymbol;
    return XkbKeySymEntry(x, kc, nivel, g);
}

std::optional<TeclaDeSimbolo> TeclasXkb::buscar(KeySym ks, int grupo) const {
    if (!xkb_ || ks == NoSymbol) return std::nullopt;
    for (bool mayusculas : {false, true})
        for (int kc = xkb_->min_key_code; kc <= xkb_->max_key_code; ++kc)
            if (simbolo(KeyCode(kc), grupo, mayusculas ? ShiftMask : 0) == ks)
                return TeclaDeSimbolo{KeyCode(kc), mayusculas};
    return std::nullopt;
}

int grupo_activo(Display* d) {
    XkbStateRec s{};
    if (XkbGetState(d, XkbUseCoreKbd, &s) != Success) return 0;
    return s.group;
}

}  // namespace brinvel

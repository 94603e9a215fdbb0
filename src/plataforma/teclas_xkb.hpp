// Which key types a keysym in the keyboard group in use, as XKB resolves it:
// the group a key falls into, and the level its type gives for the
// modifiers held.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <memory>
#include <optional>

namespace brinvel {

struct TeclaDeSimbolo {
    KeyCode codigo = 0;
    bool mayusculas = false;  // typed with Shift held
};

class TeclasXkb {
public:
    // The server's keyboard description now; empty without XKB.
    static TeclasXkb leer(Display* d);

    explicit operator bool() const { return bool(xkb_); }
    // A key that types `ks` in group `grupo` with no modifier, else one
    // that types it with Shift alone; the lowest key code of each.
    std::optional<TeclaDeSimbolo> buscar(KeySym ks, int grupo) const;

private:
    KeySym simbolo(KeyCode kc, int grupo, unsigned modificadores) const;

    std::shared_ptr<XkbDescRec> xkb_;
};

// The keyboard's effective group now (0 without XKB).
int grupo_activo(Display* d);

}  // namespace brinvel

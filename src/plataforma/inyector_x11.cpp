// Input through XTest. The keyboard map is read from the server for every
// lookup (the person may switch layouts; this thread reads no events).
// Characters that no key types are mapped onto spare key codes for as long
// as the target needs to see them, and the map is put back afterwards.
#include "plataforma/inyector.hpp"

#include "plataforma/x11.hpp"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace brinvel {

namespace {

// X has no many-step wheel event: one press and release per step.
constexpr int32_t MAX_PASOS_RUEDA = 50;

KeySym keysym_de(char32_t c) {
    if (c == U'\n') return XK_Return;
    if (c == U'\t') return XK_Tab;
    if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF)) return c;
    return 0x01000000 + c;
}

KeySym keysym_de(TeclaFija t) {
    switch (t) {
    case TeclaFija::enter: return XK_Return;
    case TeclaFija::tab: return XK_Tab;
    case TeclaFija::retroceso: return XK_BackSpace;
    case TeclaFija::escape: return XK_Escape;
    case TeclaFija::espacio: return XK_space;
    case TeclaFija::suprimir: return XK_Delete;
    case TeclaFija::insertar: return XK_Insert;
    case TeclaFija::inicio: return XK_Home;
    case TeclaFija::fin: return XK_End;
    case TeclaFija::repag: return XK_Prior;
    case TeclaFija::avpag: return XK_Next;
    case TeclaFija::izquierda: return XK_Left;
    case TeclaFija::derecha: return XK_Right;
    case TeclaFija::arriba: return XK_Up;
    case TeclaFija::abajo: return XK_Down;
    case TeclaFija::control: return XK_Control_L;
    case TeclaFija::mayusculas: return XK_Shift_L;
    case TeclaFija::alt: return XK_Alt_L;
    case TeclaFija::comando: return XK_Super_L;
    default: return XK_F1 + (static_cast<int>(t) - static_cast<int>(TeclaFija::f1));
    }
}

unsigned numero_boton(BotonSistema b) {
    switch (b) {
    case BotonSistema::primario: return 1;
    case BotonSistema::medio: return 2;
    case BotonSistema::secundario: return 3;
    }
    return 1;
}

class InyectorX11 final : public Inyector {
public:
    InyectorX11(Display* d, std::chrono::milliseconds espera) : d_(d), espera_(espera) {
        XDisplayKeycodes(d_, &min_, &max_);
        // Spare key codes: those without any keysym now.
        auto m = mapa();
        for (int kc = min_; kc <= max_; ++kc) {
            bool vacia = true;
            for (int n = 0; n < por_; ++n) vacia = vacia && m[size_t(kc - min_) * por_ + n] == NoSymbol;
            if (vacia) libres_.push_back(KeyCode(kc));
        }
    }

    void mover(int32_t x, int32_t y) override { XTestFakeMotionEvent(d_, -1, x, y, CurrentTime); }

    void boton(BotonSistema b, bool pulsado, int64_t) override {
        // X clients count double clicks from event timing themselves.
        XTestFakeButtonEvent(d_, numero_boton(b), pulsado, CurrentTime);
    }

    void rueda(int32_t dx, int32_t dy) override {
        auto pasos = [&](int64_t n, unsigned positivo, unsigned negativo) {
            const unsigned b = n > 0 ? positivo : negativo;
            const int64_t veces = std::min<int64_t>(std::llabs(n), MAX_PASOS_RUEDA);
            for (int64_t i = 0; i < veces; ++i) {
                XTestFakeButtonEvent(d_, b, True, CurrentTime);
                XTestFakeButtonEvent(d_, b, False, CurrentTime);
            }
        };
        pasos(dy, 5, 4);
        pasos(dx, 7, 6);
    }

    void tecla(TeclaFija t, bool pulsada) override {
        pulsar_clave((uint64_t{1} << 32) | uint64_t(t), keysym_de(t), pulsada);
    }

    void caracter(char32_t c, bool pulsada) override { pulsar_clave(c, keysym_de(c), pulsada); }

    void escribir(std::u32string_view texto) override {
        // Held modifiers must not change the text: up while typing, down again after.
        auto abajo = modificadores_abajo();
        for (KeyCode kc : abajo) XTestFakeKeyEvent(d_, kc, False, CurrentTime);
        Window r, h;
        int rx, ry, wx, wy;
        unsigned mascara = 0;
        XQueryPointer(d_, DefaultRootWindow(d_), &r, &h, &rx, &ry, &wx, &wy, &mascara);
        const bool bloq_mayus = mascara & LockMask;
        const auto shift = buscar(XK_Shift_L);
        for (char32_t c : texto) {
            const KeySym ks = keysym_de(c);
            auto k = buscar(ks);
            KeySym menor = 0, mayor = 0;
            XConvertCase(ks, &menor, &mayor);
            // Caps Lock changes cased letters; a level-1 key needs Shift.
            const bool directo = k && !(bloq_mayus && menor != mayor) && (k->second == 0 || shift);
            if (directo) {
                if (k->second == 1) XTestFakeKeyEvent(d_, shift->first, True, CurrentTime);
                XTestFakeKeyEvent(d_, k->first, True, CurrentTime);
                XTestFakeKeyEvent(d_, k->first, False, CurrentTime);
                if (k->second == 1) XTestFakeKeyEvent(d_, shift->first, False, CurrentTime);
            } else if (KeyCode kc = prestar(ks)) {
                XTestFakeKeyEvent(d_, kc, True, CurrentTime);
                XTestFakeKeyEvent(d_, kc, False, CurrentTime);
            }
            // No key and no spare key code: the character is left out.
        }
        for (KeyCode kc : abajo) XTestFakeKeyEvent(d_, kc, True, CurrentTime);
    }

    void fin_de_mensaje() override {
        devolver(false);
        XFlush(d_);
    }

    void terminar() override {
        devolver(true);
        XSync(d_, False);
    }

private:
    std::vector<KeySym> mapa() {
        int n = 0;
        KeySym* m = XGetKeyboardMapping(d_, KeyCode(min_), max_ - min_ + 1, &n);
        por_ = n;
        std::vector<KeySym> v;
        if (m) {
            v.assign(m, m + size_t(max_ - min_ + 1) * n);
            XFree(m);
        }
        return v;
    }

    // A key code typing `ks` at level 0, else at level 1, and that level.
    std::optional<std::pair<KeyCode, int>> buscar(KeySym ks) {
        auto m = mapa();
        for (int nivel = 0; nivel < std::min(por_, 2); ++nivel)
            for (int kc = min_; kc <= max_; ++kc) {
                const size_t i = size_t(kc - min_) * por_ + nivel;
                if (i < m.size() && m[i] == ks) return std::make_pair(KeyCode(kc), nivel);
            }
        return std::nullopt;
    }

    // Key codes of Shift, Control, Alt and Super that are down now.
    std::vector<KeyCode> modificadores_abajo() {
        std::vector<KeyCode> r;
        char teclas[32] = {};
        XQueryKeymap(d_, teclas);
        XModifierKeymap* mm = XGetModifierMapping(d_);
        if (!mm) return r;
        for (int mod : {ShiftMapIndex, ControlMapIndex, Mod1MapIndex, Mod4MapIndex})
            for (int i = 0; i < mm->max_keypermod; ++i) {
                const KeyCode kc = mm->modifiermap[mod * mm->max_keypermod + i];
                if (kc && (teclas[kc / 8] & (1 << (kc % 8))) && std::find(r.begin(), r.end(), kc) == r.end())
                    r.push_back(kc);
            }
        XFreeModifiermap(mm);
        return r;
    }

    void pulsar_clave(uint64_t clave, KeySym ks, bool pulsada) {
        KeyCode kc = 0;
        if (pulsada) {
            auto k = buscar(ks);
            kc = k ? k->first : prestar(ks);
            if (!kc) return;  // never key code 0
            pulsadas_[clave] = kc;
            if (std::count(libres_.begin(), libres_.end(), kc)) retenidos_.insert(kc);
        } else {
            auto i = pulsadas_.find(clave);
            if (i != pulsadas_.end()) {
                kc = i->second;  // the same key code as the press
                pulsadas_.erase(i);
                retenidos_.erase(kc);
            } else if (auto k = buscar(ks)) {
                kc = k->first;
            }
            if (!kc) return;
        }
        XTestFakeKeyEvent(d_, kc, pulsada, CurrentTime);
    }

    // A spare key code mapped to `ks` on every level; 0 when none is left.
    KeyCode prestar(KeySym ks) {
        if (auto i = prestados_.find(ks); i != prestados_.end()) return i->second;
        auto libre = [&]() -> KeyCode {
            for (KeyCode kc : libres_) {
                bool usado = false;
                for (auto& [s, k] : prestados_) usado = usado || k == kc;
                if (!usado) return kc;
            }
            return 0;
        };
        KeyCode kc = libre();
        if (!kc) {
            devolver(false);  // waits for the target first
            kc = libre();
        }
        if (!kc) return 0;
        std::vector<KeySym> syms(size_t(std::max(por_, 1)), ks);
        XChangeKeyboardMapping(d_, kc, std::max(por_, 1), syms.data(), 1);
        XSync(d_, False);
        prestados_[ks] = kc;
        return kc;
    }

    // Puts the borrowed key codes back (those still held down stay, unless
    // `todos`), after the target had time to read the events.
    void devolver(bool todos) {
        std::vector<KeySym> quitar;
        for (auto& [ks, kc] : prestados_)
            if (todos || !retenidos_.count(kc)) quitar.push_back(ks);
        if (quitar.empty()) return;
        XSync(d_, False);
        std::this_thread::sleep_for(espera_);
        std::vector<KeySym> vacio(size_t(std::max(por_, 1)), NoSymbol);
        for (KeySym ks : quitar) {
            XChangeKeyboardMapping(d_, prestados_[ks], std::max(por_, 1), vacio.data(), 1);
            prestados_.erase(ks);
        }
        XSync(d_, False);
    }

    Display* d_;
    std::chrono::milliseconds espera_;
    int min_ = 8, max_ = 255, por_ = 1;
    std::vector<KeyCode> libres_;
    std::map<KeySym, KeyCode> prestados_;
    std::set<KeyCode> retenidos_;
    std::map<uint64_t, KeyCode> pulsadas_;
};

}  // namespace

Resultado<std::unique_ptr<Inyector>> inyector_del_sistema() { return inyector_x11(); }

Resultado<std::unique_ptr<Inyector>> inyector_x11(std::chrono::milliseconds espera_devolver) {
    auto d = conexion_x11();
    if (!d) return std::move(d).error();
    int evento, error, mayor, menor;
    if (!XTestQueryExtension(*d, &evento, &error, &mayor, &menor))
        return Error("el servidor X no tiene la extensión XTEST");
    return std::unique_ptr<Inyector>(std::make_unique<InyectorX11>(*d, espera_devolver));
}

}  // namespace brinvel

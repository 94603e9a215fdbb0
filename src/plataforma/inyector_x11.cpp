// Input through XTest. The keyboard map and the group in use are read from
// the server for every key and every text (the person may switch layouts;
// this thread reads no events), and characters are looked up in that group.
// Characters that no key types are mapped onto spare key codes. A program
// looks a key up when it gets round to it, with the map of that moment: a
// borrowed code takes another keysym only once every program that got keys
// typed with it has answered a ping sent after them, or else once it has
// rested. The map is put back exactly when the session ends.
#include "plataforma/inyector.hpp"

#include "plataforma/sonda_foco_x11.hpp"
#include "plataforma/teclas_xkb.hpp"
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

const std::atomic<bool> NUNCA{false};

KeySym keysym_de(char32_t c) {
    if (c == U'\n') return XK_Return;
    if (c == U'\t') return XK_Tab;
    if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF)) return c;
    return 0x01000000 + c;
}

KeySym keysym_de(TeclaFija t) {
    switch (t) {
        case TeclaFija::enter:
            return XK_Return;
        case TeclaFija::tab:
            return XK_Tab;
        case TeclaFija::retroceso:
            return XK_BackSpace;
        case TeclaFija::escape:
            return XK_Escape;
        case TeclaFija::espacio:
            return XK_space;
        case TeclaFija::suprimir:
            return XK_Delete;
        case TeclaFija::insertar:
            return XK_Insert;
        case TeclaFija::inicio:
            return XK_Home;
        case TeclaFija::fin:
            return XK_End;
        case TeclaFija::repag:
            return XK_Prior;
        case TeclaFija::avpag:
            return XK_Next;
        case TeclaFija::izquierda:
            return XK_Left;
        case TeclaFija::derecha:
            return XK_Right;
        case TeclaFija::arriba:
            return XK_Up;
        case TeclaFija::abajo:
            return XK_Down;
        case TeclaFija::control:
            return XK_Control_L;
        case TeclaFija::mayusculas:
            return XK_Shift_L;
        case TeclaFija::alt:
            return XK_Alt_L;
        case TeclaFija::comando:
            return XK_Super_L;
        default:
            return XK_F1 + (static_cast<int>(t) - static_cast<int>(TeclaFija::f1));
    }
}

unsigned numero_boton(BotonSistema b) {
    switch (b) {
        case BotonSistema::primario:
            return 1;
        case BotonSistema::medio:
            return 2;
        case BotonSistema::secundario:
            return 3;
    }
    return 1;
}

using Reloj = std::chrono::steady_clock;

// Text is typed in pieces; after each the server has taken them, so that a
// stop leaves at most one piece in flight.
constexpr size_t PIEZA_TEXTO = 20;
// Between a change of the map and the first key that needs it, unless the
// program about to get the keys tells sooner that it has read the change.
constexpr std::chrono::milliseconds ASENTAR_MAPA{100};
// A wait for a borrowed key code to be free looks at the stop this often.
constexpr std::chrono::milliseconds PASO_ESPERA{20};

// Keys that lock rather than hold: letting one go can toggle its lock.
bool es_candado(KeySym ks) {
    return ks == XK_Caps_Lock || ks == XK_Shift_Lock || ks == XK_Num_Lock || ks == XK_ISO_Level3_Lock ||
           ks == XK_ISO_Level5_Lock || ks == XK_Scroll_Lock;
}

class InyectorX11 final : public Inyector {
public:
    InyectorX11(Display* d, std::chrono::milliseconds reposo)
        : d_(d), reposo_(reposo), sonda_(SondaFoco::abrir(DisplayString(d))) {
        XDisplayKeycodes(d_, &min_, &max_);
        int op, ev, err, mayor = XkbMajorVersion, menor = XkbMinorVersion;
        xkb_ = XkbQueryExtension(d_, &op, &ev, &err, &mayor, &menor);
        leer_mapa();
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

    void escribir(std::u32string_view texto, const std::atomic<bool>& parar) override {
        leer_mapa();
        // Neither held modifiers (the technician's or the person's) nor locked
        // or latched ones (Caps Lock, Num Lock, a latched level) may change
        // the text: up and unlocked while typing, as they were after.
        auto abajo = modificadores_abajo();
        for (KeyCode kc : abajo) XTestFakeKeyEvent(d_, kc, False, CurrentTime);
        XkbStateRec previo{};
        if (xkb_ && XkbGetState(d_, XkbUseCoreKbd, &previo) == Success) {
            if (previo.locked_mods) XkbLockModifiers(d_, XkbUseCoreKbd, previo.locked_mods, 0);
            if (previo.latched_mods) XkbLatchModifiers(d_, XkbUseCoreKbd, previo.latched_mods, 0);
        }
        auto shift = buscar(XK_Shift_L);
        if (!shift) shift = buscar(XK_Shift_R);
        // Typed in batches: the key codes a batch borrows are all mapped
        // before its first key goes out, so a program refreshes its copy of
        // the map once and finds every one of them there.
        struct Golpe {
            KeyCode kc;
            bool con_shift;
        };
        std::vector<Golpe> lote;
        std::set<KeyCode> del_lote;
        auto teclear = [&] {
            if (lote.empty()) return;
            const bool mapa_cambiado = aplicar_mapa();
            XSync(d_, False);
            const Window antes = lector();
            // A program that reads the map change and the keys in one go may
            // look the keys up before it has refreshed its copy.
            if (mapa_cambiado) asentar(antes, parar);
            size_t tecleados = 0;
            for (const Golpe& g : lote) {
                if (parar.load()) break;
                if (g.con_shift) XTestFakeKeyEvent(d_, shift->codigo, True, CurrentTime);
                XTestFakeKeyEvent(d_, g.kc, True, CurrentTime);
                XTestFakeKeyEvent(d_, g.kc, False, CurrentTime);
                if (g.con_shift) XTestFakeKeyEvent(d_, shift->codigo, False, CurrentTime);
                ++tecleados;
            }
            XSync(d_, False);
            if (!del_lote.empty()) {
                // The focus may have moved while they went out: both programs got some.
                const Window despues = lector();
                const auto pings = preguntar(antes, despues);
                for (size_t i = 0; i < tecleados; ++i) usado(lote[i].kc, pings);
            }
            lote.clear();
            del_lote.clear();
        };
        for (char32_t c : texto) {
            if (parar.load()) break;
            const KeySym ks = keysym_de(c);
            auto k = buscar(ks);
            if (k && prestados_.count(k->codigo)) k.reset();  // borrowed: typed as such below
            if (k && (!k->mayusculas || shift)) {
                lote.push_back({k->codigo, k->mayusculas});
            } else {
                // Borrowed: a code that carries it, the Shift level of a code
                // this batch maps anew, or a code of its own.
                auto p = llevado(ks, bool(shift));
                if (!p && shift) p = segundo_nivel(ks);
                if (!p) {
                    KeyCode kc = prestar(ks, parar, del_lote, false);
                    if (!kc) {
                        // Every code is this batch's, or none may be reused yet.
                        teclear();
                        kc = prestar(ks, parar, del_lote, true);
                    }
                    if (kc) p = TeclaDeSimbolo{kc, false};
                }
                if (p) {
                    del_lote.insert(p->codigo);
                    lote.push_back({p->codigo, p->mayusculas});
                }
                // No key and no spare key code: the character is left out.
            }
            if (lote.size() >= PIEZA_TEXTO) teclear();
        }
        teclear();
        if (previo.locked_mods) XkbLockModifiers(d_, XkbUseCoreKbd, previo.locked_mods, previo.locked_mods);
        if (previo.latched_mods) XkbLatchModifiers(d_, XkbUseCoreKbd, previo.latched_mods, previo.latched_mods);
        for (KeyCode kc : abajo) XTestFakeKeyEvent(d_, kc, True, CurrentTime);
    }

    void fin_de_mensaje() override { XFlush(d_); }

    std::optional<Reloj::time_point> proxima_devolucion() const override {
        std::optional<Reloj::time_point> p;
        for (auto& [kc, pr] : prestados_)
            if (!retenidos_.count(kc) && (!p || pr.uso + reposo_ < *p)) p = pr.uso + reposo_;
        return p;
    }

    void devolver_ociosos() override {
        const auto ahora = Reloj::now();
        std::vector<KeyCode> quitar;
        for (auto& [kc, pr] : prestados_)
            if (!retenidos_.count(kc) && ahora - pr.uso >= reposo_) quitar.push_back(kc);
        for (KeyCode kc : quitar) devolver(kc);
        if (aplicar_mapa()) XSync(d_, False);
    }

    void terminar() override {
        // What was typed last may still be waiting in a slow program.
        XSync(d_, False);
        const auto fin = Reloj::now() + reposo_;
        if (sonda_) sonda_->leer();
        auto en_uso = [&] {
            for (auto& [kc, pr] : prestados_)
                if (!libre(pr)) return true;
            return false;
        };
        while (Reloj::now() < fin && en_uso()) esperar_respuesta();
        while (!prestados_.empty()) devolver(prestados_.begin()->first);
        aplicar_mapa();
        XSync(d_, False);
    }

private:
    struct Prestamo {
        KeySym ks = NoSymbol;
        KeySym ks_shift = NoSymbol;  // typed with Shift; NoSymbol: `ks` on every level
        Reloj::time_point uso;       // the last event typed with it
        // The pings sent after keys typed with it, not answered yet;
        // `sin_lector` when a program that got one could not be asked.
        std::vector<long> pings;
        bool sin_lector = false;
    };

    // The server's map now, and the group in use. A map that someone else
    // changed (a new layout) took back whatever it changed of what was
    // borrowed: that is not ours to give back, and what it cleared is spare.
    void leer_mapa() {
        aplicar_mapa();
        int n = 0;
        KeySym* m = XGetKeyboardMapping(d_, KeyCode(min_), max_ - min_ + 1, &n);
        mapa_.clear();
        if (m) {
            por_ = std::max(n, 1);
            mapa_.assign(m, m + size_t(max_ - min_ + 1) * n);
            XFree(m);
        }
        for (auto i = prestados_.begin(); i != prestados_.end();) {
            if (simbolo(i->first, 0) != i->second.ks ||
                (i->second.ks_shift != NoSymbol && simbolo(i->first, 1) != i->second.ks_shift)) {
                retenidos_.erase(i->first);
                i = prestados_.erase(i);
            } else {
                ++i;
            }
        }
        libres_.clear();
        for (int kc = min_; kc <= max_; ++kc) {
            bool vacia = true;
            for (int j = 0; j < por_; ++j) vacia = vacia && simbolo(KeyCode(kc), j) == NoSymbol;
            if (vacia || prestados_.count(KeyCode(kc))) libres_.push_back(KeyCode(kc));
        }
        if (xkb_) {
            teclas_ = TeclasXkb::leer(d_);
            grupo_ = grupo_activo(d_);
        }
    }

    KeySym simbolo(KeyCode kc, int nivel) const {
        const size_t i = size_t(kc - min_) * por_ + nivel;
        return i < mapa_.size() ? mapa_[i] : NoSymbol;
    }

    // The keysyms of a borrowed code: `ks` on every level, or `ks` and
    // `ks_shift` as the first two levels of the first two groups (every
    // group the same, so the key types them whatever the group in use).
    std::vector<KeySym> fila(KeySym ks, KeySym ks_shift) const {
        std::vector<KeySym> f(size_t(por_), ks);
        if (ks_shift != NoSymbol)
            for (int n = 0; n < por_; ++n) f[size_t(n)] = n >= 4 ? NoSymbol : n % 2 ? ks_shift : ks;
        return f;
    }

    // Noted here, sent to the server by aplicar_mapa.
    void mapear(KeyCode kc, KeySym ks, KeySym ks_shift = NoSymbol) {
        pendientes_[kc] = {ks, ks_shift};
        const auto f = fila(ks, ks_shift);
        for (int n = 0; n < por_; ++n) {
            const size_t i = size_t(kc - min_) * por_ + n;
            if (i < mapa_.size()) mapa_[i] = f[size_t(n)];
        }
    }

    // Sends the noted changes, consecutive key codes in one request; whether
    // there were any.
    bool aplicar_mapa() {
        if (pendientes_.empty()) return false;
        std::vector<KeySym> syms;
        for (auto i = pendientes_.begin(); i != pendientes_.end();) {
            const KeyCode primera = i->first;
            syms.clear();
            KeyCode siguiente = primera;
            for (; i != pendientes_.end() && i->first == siguiente; ++i, ++siguiente) {
                const auto f = fila(i->second.first, i->second.second);
                syms.insert(syms.end(), f.begin(), f.end());
            }
            XChangeKeyboardMapping(d_, primera, por_, syms.data(), int(syms.size()) / por_);
        }
        pendientes_.clear();
        return true;
    }

    // The window to ask about keys typed now; 0 when none can be asked.
    Window lector() { return sonda_ ? sonda_->destino() : 0; }

    // Pings to the programs of `antes` and `despues` (the same window or
    // two), after the keys the server has handled; none at all (nullopt)
    // when one of them cannot be asked.
    std::optional<std::vector<long>> preguntar(Window antes, Window despues) {
        std::vector<long> pings;
        for (Window w : {antes, despues}) {
            if (w == antes && !pings.empty()) continue;
            const long p = sonda_ && w ? sonda_->enviar(w) : 0;
            if (!p) return std::nullopt;
            pings.push_back(p);
        }
        return pings;
    }

    void usado(KeyCode kc, const std::optional<std::vector<long>>& pings) {
        auto p = prestados_.find(kc);
        if (p == prestados_.end()) return;
        Prestamo& pr = p->second;
        pr.uso = Reloj::now();
        if (pings)
            pr.pings.insert(pr.pings.end(), pings->begin(), pings->end());
        else
            pr.sin_lector = true;
    }

    // Whether a borrowed code may take another keysym: every program that
    // got a key typed with it has answered since, or it has rested.
    bool libre(Prestamo& pr) {
        if (Reloj::now() >= pr.uso + reposo_) return true;
        if (pr.sin_lector || !sonda_) return false;
        std::erase_if(pr.pings, [&](long p) { return sonda_->respondido(p); });
        return pr.pings.empty();
    }

    // After a change of the map, before the keys that need it: the program
    // about to get them has read the change, or some time has passed.
    void asentar(Window w, const std::atomic<bool>& parar) {
        const auto inicio = Reloj::now();
        if (!(sonda_ && w && sonda_->al_dia(w, ASENTAR_MAPA, parar)))
            std::this_thread::sleep_until(inicio + ASENTAR_MAPA);
    }

    // Until an answer comes, or a little while.
    void esperar_respuesta() {
        if (sonda_)
            sonda_->atender(PASO_ESPERA);
        else
            std::this_thread::sleep_for(PASO_ESPERA);
    }

    // A key code typing `ks` in the group in use: with no modifier, else
    // with Shift; the keyboard's own keys only by their first levels without XKB.
    std::optional<TeclaDeSimbolo> buscar(KeySym ks) const {
        if (teclas_) return teclas_.buscar(ks, grupo_);
        for (int nivel = 0; nivel < std::min(por_, 2); ++nivel)
            for (int kc = min_; kc <= max_; ++kc)
                if (simbolo(KeyCode(kc), nivel) == ks) return TeclaDeSimbolo{KeyCode(kc), nivel == 1};
        return std::nullopt;
    }

    // Key codes of the level-changing modifiers that are down now (Shift,
    // Control, Alt, Super, AltGr); lock keys stay as they are.
    std::vector<KeyCode> modificadores_abajo() {
        std::vector<KeyCode> r;
        char teclas[32] = {};
        XQueryKeymap(d_, teclas);
        XModifierKeymap* mm = XGetModifierMapping(d_);
        if (!mm) return r;
        for (int mod : {ShiftMapIndex, ControlMapIndex, Mod1MapIndex, Mod4MapIndex, Mod5MapIndex})
            for (int i = 0; i < mm->max_keypermod; ++i) {
                const KeyCode kc = mm->modifiermap[mod * mm->max_keypermod + i];
                if (kc && (teclas[kc / 8] & (1 << (kc % 8))) && !es_candado(simbolo(kc, 0)) &&
                    std::find(r.begin(), r.end(), kc) == r.end())
                    r.push_back(kc);
            }
        XFreeModifiermap(mm);
        return r;
    }

    void pulsar_clave(uint64_t clave, KeySym ks, bool pulsada) {
        KeyCode kc = 0;
        if (pulsada) {
            leer_mapa();
            auto k = buscar(ks);
            if (k && prestados_.count(k->codigo)) k.reset();
            kc = k ? k->codigo : prestar(ks, NUNCA);
            aplicar_mapa();
            XSync(d_, False);
            if (!kc) return;  // never key code 0
            pulsadas_[clave] = kc;
            if (prestados_.count(kc)) {
                retenidos_.insert(kc);
                lector_tecla_ = lector();
            }
        } else {
            auto i = pulsadas_.find(clave);
            if (i != pulsadas_.end()) {
                kc = i->second;  // the same key code as the press
                pulsadas_.erase(i);
                retenidos_.erase(kc);
            } else if (auto k = buscar(ks)) {
                kc = k->codigo;
            }
            if (!kc) return;
        }
        XTestFakeKeyEvent(d_, kc, pulsada, CurrentTime);
        if (prestados_.count(kc)) {
            XSync(d_, False);
            usado(kc, preguntar(lector_tecla_, lector_tecla_));
        }
    }

    // A borrowed code that carries `ks`: with no modifier, or (when
    // `con_shift`) with Shift.
    std::optional<TeclaDeSimbolo> llevado(KeySym ks, bool con_shift) const {
        for (auto& [kc, pr] : prestados_)
            if (pr.ks == ks) return TeclaDeSimbolo{kc, false};
        if (con_shift)
            for (auto& [kc, pr] : prestados_)
                if (pr.ks_shift == ks) return TeclaDeSimbolo{kc, true};
        return std::nullopt;
    }

    // `ks` as the Shift level of a code borrowed anew for this batch (its
    // map not sent yet, so no key typed with it can be looked up with the
    // change): two characters for one change of the map.
    std::optional<TeclaDeSimbolo> segundo_nivel(KeySym ks) {
        for (auto& [kc, syms] : pendientes_) {
            auto p = prestados_.find(kc);
            if (p == prestados_.end() || p->second.ks == NoSymbol || p->second.ks_shift != NoSymbol ||
                retenidos_.count(kc))
                continue;
            p->second.ks_shift = ks;
            mapear(kc, p->second.ks, ks);
            return TeclaDeSimbolo{kc, true};
        }
        return std::nullopt;
    }

    // A key code carrying `ks` on every level: one that carries it already,
    // a spare one, or a borrowed one (not held, not in `apartados`) that may
    // take another keysym (`libre`). With `esperar`, waiting for one. 0 when
    // there is none, or the wait was stopped.
    KeyCode prestar(KeySym ks, const std::atomic<bool>& parar, const std::set<KeyCode>& apartados = {},
                    bool esperar = true) {
        for (auto& [kc, pr] : prestados_)
            if (pr.ks == ks) return kc;
        KeyCode kc = 0;
        for (KeyCode l : libres_)
            if (!prestados_.count(l)) {
                kc = l;
                break;
            }
        if (!kc) kc = reutilizable(apartados);
        if (!kc) {
            std::optional<Reloj::time_point> antiguo;
            for (auto& [c, pr] : prestados_)
                if (!retenidos_.count(c) && !apartados.count(c) && (!antiguo || pr.uso < *antiguo)) antiguo = pr.uso;
            if (!antiguo || !esperar) return 0;
            XSync(d_, False);
            while (!(kc = reutilizable(apartados))) {
                if (parar.load()) return 0;
                esperar_respuesta();
            }
        }
        mapear(kc, ks);
        prestados_[kc] = Prestamo{ks, NoSymbol, Reloj::now(), {}, false};
        return kc;
    }

    // The borrowed key code used longest ago, not held nor in `apartados`,
    // that may take another keysym now; 0 when none.
    KeyCode reutilizable(const std::set<KeyCode>& apartados) {
        if (sonda_) sonda_->leer();
        KeyCode kc = 0;
        std::optional<Reloj::time_point> antiguo;
        for (auto& [c, pr] : prestados_)
            if (!retenidos_.count(c) && !apartados.count(c) && (!antiguo || pr.uso < *antiguo) && libre(pr)) {
                antiguo = pr.uso;
                kc = c;
            }
        return kc;
    }

    void devolver(KeyCode kc) {
        mapear(kc, NoSymbol);
        prestados_.erase(kc);
        retenidos_.erase(kc);
    }

    Display* d_;
    std::chrono::milliseconds reposo_;
    std::unique_ptr<SondaFoco> sonda_;
    bool xkb_ = false;
    int min_ = 8, max_ = 255, por_ = 1;
    std::vector<KeySym> mapa_;  // the server's, as last read and as changed here since
    TeclasXkb teclas_;          // the server's, as last read
    int grupo_ = 0;             // the group in use, as last read
    std::vector<KeyCode> libres_;
    std::map<KeyCode, Prestamo> prestados_;
    // Changes of the map not sent yet: the keysym and the Shift one.
    std::map<KeyCode, std::pair<KeySym, KeySym>> pendientes_;
    std::set<KeyCode> retenidos_;  // borrowed and held down through a key
    std::map<uint64_t, KeyCode> pulsadas_;
    Window lector_tecla_ = 0;  // where the last key pressed through `tecla` or `caracter` went
};

}  // namespace

Resultado<std::unique_ptr<Inyector>> inyector_del_sistema() { return inyector_x11(); }

Resultado<std::unique_ptr<Inyector>> inyector_x11(std::chrono::milliseconds reposo) {
    auto d = conexion_x11();
    if (!d) return std::move(d).error();
    int evento, error, mayor, menor;
    if (!XTestQueryExtension(*d, &evento, &error, &mayor, &menor))
        return Error("el servidor X no tiene la extensión XTEST");
    return std::unique_ptr<Inyector>(std::make_unique<InyectorX11>(*d, reposo));
}

}  // namespace brinvel

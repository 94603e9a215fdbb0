// The clipboard through X selections: one thread with its own connection and
// an unmapped window that owns CLIPBOARD after a write. It answers other
// programs' requests at once, even while a read of its own waits for another
// owner, and reconnects when its connection is lost or DISPLAY changed.
#include "plataforma/portapapeles.hpp"

#include "plataforma/x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace brinvel {

namespace {

using Reloj = std::chrono::steady_clock;

// Another program has this long to answer, and between INCR chunks.
constexpr std::chrono::milliseconds ESPERA_DUENO{1000};
// How long a caller waits for the service thread itself.
constexpr std::chrono::seconds ESPERA_SERVICIO{10};
// A connection that cannot be had is tried again after this.
constexpr std::chrono::milliseconds ESPERA_RECONEXION{200};

struct Peticion {
    bool escribir = false;
    std::string texto;
    std::promise<std::optional<std::string>> leido;
    std::promise<bool> escrito;
};

// An INCR transfer to another program, one chunk per deleted property.
struct Envio {
    Window destino;
    Atom propiedad;
    Atom tipo;
    std::string datos;
    size_t hecho = 0;
    bool terminado = false;
};

enum class Fase { ninguna, utf8, cadena, incr };

class PortapapelesX11 final : public ServicioPortapapeles {
public:
    PortapapelesX11() {
        if (pipe2(despertar_, O_CLOEXEC | O_NONBLOCK) != 0) despertar_[0] = despertar_[1] = -1;
        std::thread([this] {
            pthread_setname_np(pthread_self(), "portapapeles-x");
            bucle();
        }).detach();
    }

    std::optional<std::string> leer() override {
        auto p = std::make_shared<Peticion>();
        auto f = p->leido.get_future();
        if (!encolar(p) || f.wait_for(ESPERA_SERVICIO) != std::future_status::ready) return std::nullopt;
        return f.get();
    }

    bool escribir(const std::string& texto) override {
        auto p = std::make_shared<Peticion>();
        p->escribir = true;
        p->texto = texto;
        auto f = p->escrito.get_future();
        if (!encolar(p) || f.wait_for(ESPERA_SERVICIO) != std::future_status::ready) return false;
        return f.get();
    }

private:
    bool encolar(std::shared_ptr<Peticion> p) {
        {
            std::lock_guard l(m_);
            peticiones_.push_back(std::move(p));
        }
        const char c = 1;
        return despertar_[1] < 0 || write(despertar_[1], &c, 1) >= 0 || errno == EAGAIN;
    }

    // ---- Connection ------------------------------------------------------

    bool conectado() {
        const char* env = std::getenv("DISPLAY");
        const std::string pantalla = env ? env : "";
        if (d_ && (conexion_x11_perdida(d_) || pantalla != pantalla_)) desconectar();
        if (d_) return true;
        if (Reloj::now() < proximo_intento_) return false;
        proximo_intento_ = Reloj::now() + ESPERA_RECONEXION;
        cerrar_conexion_x11();
        auto d = conexion_x11();
        if (!d) return false;
        d_ = *d;
        pantalla_ = pantalla;
        auto atomo = [&](const char* n) { return XInternAtom(d_, n, False); };
        CLIPBOARD = atomo("CLIPBOARD");
        TARGETS = atomo("TARGETS");
        TIMESTAMP = atomo("TIMESTAMP");
        UTF8 = atomo("UTF8_STRING");
        TEXTO = atomo("TEXT");
        PLANO = atomo("text/plain;charset=utf-8");
        INCR = atomo("INCR");
        PROPIA = atomo("BRINVEL_PORTAPAPELES");
        HORA = atomo("BRINVEL_HORA");
        XSetWindowAttributes a{};
        a.event_mask = PropertyChangeMask;
        w_ = XCreateWindow(d_, DefaultRootWindow(d_), -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                           CWEventMask, &a);
        int base_error = 0;
        if (XFixesQueryExtension(d_, &base_fixes_, &base_error))
            XFixesSelectSelectionInput(d_, w_, CLIPBOARD, XFixesSetSelectionOwnerNotifyMask);
        else
            base_fixes_ = -1;
        // Above the plain request size, INCR: not every requestor can take
        // one big-request property at once. In bytes, with room for the header.
        trozo_ = std::max<size_t>(size_t(XMaxRequestSize(d_)) * 4 - 1024, 4096);
        XSync(d_, False);
        return true;
    }

    void desconectar() {
        fallar_lectura();
        propio_.reset();
        envios_.clear();
        cache_.reset();
        if (d_ && !conexion_x11_perdida(d_) && w_) XDestroyWindow(d_, w_);
        w_ = 0;
        d_ = nullptr;
        cerrar_conexion_x11();
    }

    // ---- The loop ---------------------------------------------------------

    void bucle() {
        for (;;) {
            int x = -1;
            if (conectado()) {
                atender_eventos();
                x = d_ ? ConnectionNumber(d_) : -1;
            }
            std::deque<std::shared_ptr<Peticion>> nuevas;
            {
                // Writes at once; reads one at a time.
                std::lock_guard l(m_);
                bool lectura = leyendo_;
                for (auto i = peticiones_.begin(); i != peticiones_.end();) {
                    if ((*i)->escribir || !lectura) {
                        lectura = lectura || !(*i)->escribir;
                        nuevas.push_back(std::move(*i));
                        i = peticiones_.erase(i);
                    } else {
                        ++i;
                    }
                }
            }
            for (auto& p : nuevas) atender(p);
            if (d_) XFlush(d_);
            if (d_) atender_eventos();

            auto espera = std::chrono::milliseconds(d_ ? 500 : ESPERA_RECONEXION.count());
            if (leyendo_) {
                const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite_ - Reloj::now());
                if (resta.count() <= 0) {
                    fallar_lectura();
                    continue;
                }
                espera = std::min(espera, resta + std::chrono::milliseconds(1));
            }
            if (d_ && XPending(d_)) continue;
            pollfd fds[2] = {{despertar_[0], POLLIN, 0}, {x, POLLIN, 0}};
            poll(fds, x >= 0 ? 2 : 1, int(espera.count()));
            char basura[64];
            while (despertar_[0] >= 0 && read(despertar_[0], basura, sizeof basura) > 0) {}
        }
    }

    void atender(const std::shared_ptr<Peticion>& p) {
        if (p->escribir) {
            p->escrito.set_value(d_ && tomar(p->texto));
            return;
        }
        if (!d_) {
            p->leido.set_value(std::nullopt);
            return;
        }
        // Owner changes reported before now must be seen first.
        XSync(d_, False);
        atender_eventos();
        const Window dueno = XGetSelectionOwner(d_, CLIPBOARD);
        if (dueno == None) {
            p->leido.set_value(std::nullopt);
            return;
        }
        if (dueno == w_) {
            // Asking ourselves from this thread would never be answered.
            p->leido.set_value(propio_);
            return;
        }
        if (cache_ && base_fixes_ >= 0 && !cambio_dueno_) {
            p->leido.set_value(cache_);
            return;
        }
        cambio_dueno_ = false;
        lectura_ = p;
        leyendo_ = true;
        fase_ = Fase::utf8;
        recibido_.clear();
        limite_ = Reloj::now() + ESPERA_DUENO;
        XDeleteProperty(d_, w_, PROPIA);
        XConvertSelection(d_, CLIPBOARD, UTF8, PROPIA, w_, CurrentTime);
        XFlush(d_);
    }

    bool tomar(const std::string& texto) {
        // A server timestamp: the time of a property change on our window.
        XChangeProperty(d_, w_, HORA, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XSync(d_, False);
        Time t = CurrentTime;
        const auto fin = Reloj::now() + ESPERA_DUENO;
        while (t == CurrentTime && Reloj::now() < fin && !conexion_x11_perdida(d_)) {
            XEvent e;
            if (XCheckTypedWindowEvent(d_, w_, PropertyNotify, &e)) {
                if (e.xproperty.atom == HORA)
                    t = e.xproperty.time;
                else
                    manejar(e);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                XSync(d_, False);
            }
        }
        if (t == CurrentTime) return false;
        XSetSelectionOwner(d_, CLIPBOARD, w_, t);
        if (XGetSelectionOwner(d_, CLIPBOARD) != w_) return false;
        propio_ = texto;
        momento_ = t;
        cache_.reset();
        return true;
    }

    void atender_eventos() {
        while (d_ && !conexion_x11_perdida(d_) && XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
            manejar(e);
        }
        if (d_ && conexion_x11_perdida(d_)) desconectar();
    }

    void manejar(XEvent& e) {
        if (base_fixes_ >= 0 && e.type == base_fixes_ + XFixesSelectionNotify) {
            cambio_dueno_ = true;
            return;
        }
        switch (e.type) {
            case SelectionRequest:
                responder(e.xselectionrequest);
                break;
            case SelectionClear:
                if (e.xselectionclear.selection == CLIPBOARD) propio_.reset();
                break;
            case SelectionNotify:
                if (leyendo_ && e.xselection.requestor == w_) recibir(e.xselection);
                break;
            case PropertyNotify:
                if (e.xproperty.window == w_ && leyendo_ && fase_ == Fase::incr && e.xproperty.atom == PROPIA &&
                    e.xproperty.state == PropertyNewValue)
                    trozo_incr();
                else if (e.xproperty.state == PropertyDelete)
                    seguir_envio(e.xproperty.window, e.xproperty.atom);
                break;
            default:
                break;
        }
    }

    // ---- Serving other programs ---------------------------------------------

    void responder(const XSelectionRequestEvent& r) {
        XSelectionEvent s{};
        s.type = SelectionNotify;
        s.display = r.display;
        s.requestor = r.requestor;
        s.selection = r.selection;
        s.target = r.target;
        s.time = r.time;
        s.property = None;
        const Atom propiedad = r.property == None ? r.target : r.property;
        if (r.selection == CLIPBOARD && propio_ && r.owner == w_) {
            if (r.target == TARGETS) {
                const Atom t[] = {TARGETS, TIMESTAMP, UTF8, PLANO, TEXTO, XA_STRING};
                XChangeProperty(d_, r.requestor, propiedad, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(t), 6);
                s.property = propiedad;
            } else if (r.target == TIMESTAMP) {
                const long t = long(momento_);
                XChangeProperty(d_, r.requestor, propiedad, XA_INTEGER, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&t), 1);
                s.property = propiedad;
            } else if (r.target == UTF8 || r.target == PLANO || r.target == TEXTO) {
                entregar(r.requestor, propiedad, r.target == PLANO ? PLANO : UTF8, *propio_);
                s.property = propiedad;
            } else if (r.target == XA_STRING) {
                entregar(r.requestor, propiedad, XA_STRING, latin1(*propio_));
                s.property = propiedad;
            }
        }
        XSendEvent(d_, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&s));
        XFlush(d_);
    }

    void entregar(Window destino, Atom propiedad, Atom tipo, std::string datos) {
        if (datos.size() <= trozo_) {
            XChangeProperty(d_, destino, propiedad, tipo, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(datos.data()), int(datos.size()));
            return;
        }
        // Too big for one request: INCR, a chunk each time the requestor
        // deletes the property.
        XSelectInput(d_, destino, PropertyChangeMask);
        const long tamano = long(datos.size());
        XChangeProperty(d_, destino, propiedad, INCR, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&tamano), 1);
        envios_.push_back({destino, propiedad, tipo, std::move(datos)});
    }

    void seguir_envio(Window w, Atom propiedad) {
        for (auto i = envios_.begin(); i != envios_.end(); ++i) {
            if (i->destino != w || i->propiedad != propiedad) continue;
            const size_t n = std::min(trozo_, i->datos.size() - i->hecho);
            XChangeProperty(d_, w, propiedad, i->tipo, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(i->datos.data() + i->hecho), int(n));
            i->hecho += n;
            if (n == 0) envios_.erase(i);  // the empty chunk ends it
            XFlush(d_);
            return;
        }
    }

    static std::string latin1(const std::string& utf8) {
        std::string r;
        for (size_t i = 0; i < utf8.size();) {
            const unsigned char c = utf8[i];
            if (c < 0x80) {
                r += char(c);
                ++i;
                continue;
            }
            size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            if (c == 0xC2 || c == 0xC3)
                r += char(((c & 0x1F) << 6) | (i + 1 < utf8.size() ? (utf8[i + 1] & 0x3F) : 0));
            else
                r += '?';
            i += n;
        }
        return r;
    }

    // ---- Reading from another program ---------------------------------------

    std::optional<std::string> propiedad_entera(Atom* tipo) {
        std::string r;
        long desde = 0;
        for (;;) {
            Atom t = None;
            int formato = 0;
            unsigned long n = 0, resto = 0;
            unsigned char* datos = nullptr;
            if (XGetWindowProperty(d_, w_, PROPIA, desde, 1 << 20, False, AnyPropertyType, &t, &formato, &n, &resto,
                                   &datos) != Success) {
                if (datos) XFree(datos);
                return std::nullopt;
            }
            *tipo = t;
            // Xlib hands 32-bit items as longs; on the wire they are 4 bytes.
            const size_t en_memoria = formato == 32 ? sizeof(long) : size_t(formato / 8);
            const size_t en_linea = formato == 0 ? 0 : size_t(formato / 8);
            if (datos) {
                r.append(reinterpret_cast<char*>(datos), size_t(n) * en_memoria);
                XFree(datos);
            }
            if (resto == 0 || n == 0) break;
            desde += long(size_t(n) * en_linea / 4);
        }
        XDeleteProperty(d_, w_, PROPIA);
        XFlush(d_);
        return r;
    }

    void recibir(const XSelectionEvent& s) {
        Atom tipo = None;
        std::optional<std::string> datos;
        if (s.property != None) {
            datos = propiedad_entera(&tipo);
            if (!datos) return fallar_lectura();
        }
        // Some owners answer any target with what they hold (a picture):
        // only text types count.
        const bool texto = tipo == INCR || (fase_ == Fase::utf8 ? (tipo == UTF8 || tipo == PLANO || tipo == XA_STRING)
                                                                : tipo == XA_STRING);
        if (s.property == None || !texto) {
            if (fase_ == Fase::utf8) {
                // No UTF-8 on offer: Latin-1 then.
                fase_ = Fase::cadena;
                limite_ = Reloj::now() + ESPERA_DUENO;
                XConvertSelection(d_, CLIPBOARD, XA_STRING, PROPIA, w_, CurrentTime);
                XFlush(d_);
            } else {
                fallar_lectura();
            }
            return;
        }
        if (tipo == INCR) {
            tipo_incr_ = fase_;
            fase_ = Fase::incr;
            limite_ = Reloj::now() + ESPERA_DUENO;
            return;
        }
        terminar_lectura(std::move(*datos), fase_ == Fase::cadena || tipo == XA_STRING);
    }

    void trozo_incr() {
        Atom tipo = None;
        auto datos = propiedad_entera(&tipo);
        if (!datos) return fallar_lectura();
        if (datos->empty()) return terminar_lectura(std::move(recibido_), tipo_incr_ == Fase::cadena);
        recibido_ += *datos;
        limite_ = Reloj::now() + ESPERA_DUENO;
    }

    void terminar_lectura(std::string datos, bool es_latin1) {
        if (es_latin1) {
            std::string u;
            for (unsigned char c : datos) {
                if (c < 0x80) {
                    u += char(c);
                } else {
                    u += char(0xC0 | (c >> 6));
                    u += char(0x80 | (c & 0x3F));
                }
            }
            datos = std::move(u);
        }
        cache_ = datos;
        if (lectura_) lectura_->leido.set_value(std::move(datos));
        lectura_.reset();
        leyendo_ = false;
        fase_ = Fase::ninguna;
        recibido_.clear();
        despertar();
    }

    // A time-out or a refusal: nothing was read.
    void fallar_lectura() {
        if (lectura_) lectura_->leido.set_value(std::nullopt);
        lectura_.reset();
        leyendo_ = false;
        fase_ = Fase::ninguna;
        recibido_.clear();
        cambio_dueno_ = true;  // read again next time
        despertar();
    }

    void despertar() {
        const char c = 1;
        if (despertar_[1] >= 0) (void)!write(despertar_[1], &c, 1);
    }

    std::mutex m_;
    std::deque<std::shared_ptr<Peticion>> peticiones_;
    int despertar_[2] = {-1, -1};

    // Only the service thread touches what follows.
    Display* d_ = nullptr;
    std::string pantalla_;
    Reloj::time_point proximo_intento_{};
    Window w_ = 0;
    int base_fixes_ = -1;
    size_t trozo_ = 65536;
    Atom CLIPBOARD = 0, TARGETS = 0, TIMESTAMP = 0, UTF8 = 0, TEXTO = 0, PLANO = 0, INCR = 0, PROPIA = 0, HORA = 0;
    std::optional<std::string> propio_;  // what we own
    Time momento_ = CurrentTime;
    std::list<Envio> envios_;
    // The last text read from another owner, good until the owner changes.
    std::optional<std::string> cache_;
    bool cambio_dueno_ = true;
    bool leyendo_ = false;
    std::shared_ptr<Peticion> lectura_;
    Fase fase_ = Fase::ninguna;
    Fase tipo_incr_ = Fase::ninguna;
    std::string recibido_;
    Reloj::time_point limite_{};
};

}  // namespace

ServicioPortapapeles& portapapeles_del_sistema() {
    // Never destroyed: its thread serves the clipboard until the process ends.
    static PortapapelesX11* servicio = new PortapapelesX11();
    return *servicio;
}

}  // namespace brinvel

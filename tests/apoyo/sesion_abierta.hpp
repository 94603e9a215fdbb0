// The road from a typed code to an open session between the two programs of
// `DosProgramas`, as a person takes it: the key is read off the helped
// window's pixels, the technician types code and key, the helped person
// clicks "Aceptar". Also what the checks over an open session look for on
// screen. Each step returns empty on success, else what failed.
#pragma once

#include "dos_programas.hpp"
#include "esperar.hpp"
#include "leer_clave.hpp"

#include <array>
#include <cstdio>
#include <utility>
#include <vector>

namespace prueba {

// A band of `color` at least `minimo` wide below row `desde`, in columns
// [xa, xb): its centre.
inline std::optional<std::pair<int, int>> banda(const ImagenX& i, uint32_t color, int minimo, int desde, int xa,
                                                int xb) {
    for (int y = desde; y < i.alto; ++y) {
        int largo = 0;
        for (int x = xa; x < std::min(xb, i.ancho); ++x) {
            largo = i.en(x, y) == color ? largo + 1 : 0;
            if (largo >= minimo) {
                int x1 = x;
                while (x1 + 1 < i.ancho && i.en(x1 + 1, y) == color) ++x1;
                int y1 = y;
                while (y1 + 1 < i.alto && i.en(x1 - 1, y1 + 1) == color) ++y1;
                return std::make_pair((x1 - largo + 1 + x1) / 2, (y + y1) / 2);
            }
        }
    }
    return std::nullopt;
}

// The row of the focused text field's dark green outline in columns [xa, xb),
// or -1 when no field has the focus. The one-point line straddles two rows,
// each half covered: #0b5d29 over white.
inline int fila_campo_enfocado(const ImagenX& i, int xa, int xb) {
    constexpr uint32_t TRAZO = 0x7fa88eu;
    constexpr int MINIMO = 150, TOLERANCIA = 12;
    auto cerca = [](uint32_t a, uint32_t b) {
        for (int d = 0; d < 24; d += 8)
            if (std::abs(static_cast<int>((a >> d) & 0xff) - static_cast<int>((b >> d) & 0xff)) > TOLERANCIA)
                return false;
        return true;
    };
    for (int y = 0; y < i.alto; ++y)
        for (int x = xa, largo = 0; x < std::min(xb, i.ancho); ++x) {
            largo = cerca(i.en(x, y), TRAZO) ? largo + 1 : 0;
            if (largo >= MINIMO) return y;
        }
    return -1;
}

// The request's "Aceptar": a black bar that runs straight into its green arrow
// square. Dark bars behind the backdrop stay black, but their green is dimmed,
// so only the dialog's own button matches. Its centre.
inline std::optional<std::pair<int, int>> boton_aceptar(const ImagenX& i) {
    constexpr uint32_t NEGRO = 0x000000u, VERDE = 0x16a34au;
    constexpr int MINIMO = 150;
    std::optional<std::pair<int, int>> tramo;  // first and last column of the bar
    int y0 = -1, y1 = -1;
    for (int y = 0; y < i.alto; ++y) {
        std::optional<std::pair<int, int>> aqui;
        for (int x = 0, largo = 0; x + 1 < i.ancho && !aqui; ++x) {
            largo = i.en(x, y) == NEGRO ? largo + 1 : 0;
            if (largo >= MINIMO && i.en(x + 1, y) == VERDE) aqui = std::make_pair(x - largo + 1, x);
        }
        if (aqui && (!tramo || *tramo == *aqui)) {
            if (!tramo) y0 = y;
            tramo = aqui;
            y1 = y;
        } else if (tramo) {
            break;
        }
    }
    if (!tramo) return std::nullopt;
    return std::make_pair((tramo->first + tramo->second) / 2, (y0 + y1) / 2);
}

// Where the window manager's frame around `w` starts on the root window.
inline std::optional<std::pair<int, int>> posicion_exterior(Display* d, Window w) {
    int x = 0, y = 0;
    Window hijo = 0;
    if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &hijo)) return std::nullopt;
    Atom tipo = 0;
    int formato = 0;
    unsigned long n = 0, resto = 0;
    unsigned char* datos = nullptr;
    const Atom extension = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    if (XGetWindowProperty(d, w, extension, 0, 4, False, XA_CARDINAL, &tipo, &formato, &n, &resto, &datos) != Success)
        return std::nullopt;
    std::optional<std::pair<int, int>> r;
    if (datos && formato == 32 && n == 4) {
        const auto* bordes = reinterpret_cast<const long*>(datos);  // left, right, top, bottom
        r = std::make_pair(x - static_cast<int>(bordes[0]), y - static_cast<int>(bordes[2]));
    }
    if (datos) XFree(datos);
    return r;
}

// The test's own picture on the helped display: four flat quadrants in an
// override-redirect window at (0, 0), 800×600, over a magenta root.
struct Cuadrantes {
    static constexpr uint32_t COLORES[4] = {0xff0000u, 0x00ff00u, 0x0000ffu, 0xffff00u};
    static constexpr int ANCHO = 800, ALTO = 600;
    // Quadrant i's centre on the helped screen.
    static std::pair<int, int> centro(int i) {
        return {ANCHO / 4 + (i % 2) * ANCHO / 2, ALTO / 4 + (i / 2) * ALTO / 2};
    }

    explicit Cuadrantes(Display* d) : d_(d) {
        const Window raiz = DefaultRootWindow(d);
        XSetWindowBackground(d, raiz, 0xff00ffu);
        XClearWindow(d, raiz);
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = 0;
        a.event_mask = ButtonPressMask | KeyPressMask;
        ventana_ = XCreateWindow(d, raiz, 0, 0, ANCHO, ALTO, 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
        for (int i = 0; i < 4; ++i) {
            cuadros_[i] = XCreateSimpleWindow(d, ventana_, (i % 2) * ANCHO / 2, (i / 2) * ALTO / 2, ANCHO / 2, ALTO / 2,
                                              0, 0, COLORES[i]);
            XMapWindow(d, cuadros_[i]);
        }
        XMapRaised(d, ventana_);
        XSync(d, False);
    }
    ~Cuadrantes() {
        XDestroyWindow(d_, ventana_);
        XSync(d_, False);
    }
    // The position of a button press that reached the window, if one did.
    std::optional<std::pair<int, int>> clic() {
        XEvent e;
        if (!XCheckWindowEvent(d_, ventana_, ButtonPressMask, &e)) return std::nullopt;
        return std::make_pair(e.xbutton.x, e.xbutton.y);
    }
    // Takes the keyboard focus on the helped display.
    void enfocar() {
        XSetInputFocus(d_, ventana_, RevertToParent, CurrentTime);
        XSync(d_, False);
    }
    // What the key presses that reached the window have typed so far.
    const std::string& tecleado() {
        leer_teclas();
        return tecleado_;
    }
    // Every key press that reached the window so far.
    struct Pulsacion {
        KeySym tecla;
        unsigned estado;  // modifier mask
    };
    const std::vector<Pulsacion>& pulsaciones() {
        leer_teclas();
        return pulsaciones_;
    }
    // The window's colours are repainted: quadrant `i` in `color`.
    void pintar(int i, uint32_t color) {
        XSetWindowBackground(d_, cuadros_[i], color);
        XClearWindow(d_, cuadros_[i]);
        XSync(d_, False);
    }
    Window ventana() const { return ventana_; }
    Cuadrantes(const Cuadrantes&) = delete;
    Cuadrantes& operator=(const Cuadrantes&) = delete;

private:
    void leer_teclas() {
        XEvent e;
        while (XCheckWindowEvent(d_, ventana_, KeyPressMask, &e)) {
            char c[8];
            KeySym k = 0;
            const int n = XLookupString(&e.xkey, c, sizeof c, &k, nullptr);
            tecleado_.append(c, static_cast<size_t>(std::max(n, 0)));
            pulsaciones_.push_back({XLookupKeysym(&e.xkey, 0), e.xkey.state});
        }
    }

    Display* d_;
    Window ventana_ = 0;
    std::array<Window, 4> cuadros_{};
    std::string tecleado_;
    std::vector<Pulsacion> pulsaciones_;
};

// Each channel of `a` within `tolerancia` of `b`.
inline bool parecido(uint32_t a, uint32_t b, int tolerancia) {
    for (int d = 0; d < 24; d += 8)
        if (std::abs(static_cast<int>((a >> d) & 0xff) - static_cast<int>((b >> d) & 0xff)) > tolerancia) return false;
    return true;
}

// The remote picture in the technician's window: the bounding box of what is
// not the view's dark ground, below the 44-point bar and below the route strip
// when it shows. {x0, y0, x1, y1}, ends excluded.
inline std::optional<std::array<int, 4>> rectangulo_imagen(const ImagenX& i) {
    constexpr uint32_t FONDO = 0x030604u, FRANJA = 0xfef3c7u;
    int desde = 44;
    for (int y = desde; y < std::min(i.alto, desde + 40); ++y)
        if (i.en(i.ancho / 2, y) == FRANJA) desde = y + 1;
    int x0 = i.ancho, y0 = i.alto, x1 = -1, y1 = -1;
    for (int y = desde; y < i.alto; ++y)
        for (int x = 0; x < i.ancho; ++x)
            if (i.en(x, y) != FONDO && i.en(x, y) != FRANJA) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    if (x1 < x0 || y1 < y0) return std::nullopt;
    return std::array<int, 4>{x0, y0, x1 + 1, y1 + 1};
}

// Where the helped screen's point `p` shows in the technician's view whose
// picture rectangle is `r`, on a helped screen `ancho` × `alto`.
inline std::pair<int, int> en_vista(const std::array<int, 4>& r, int ancho, int alto, std::pair<int, int> p) {
    return {r[0] + p.first * (r[2] - r[0]) / ancho, r[1] + p.second * (r[3] - r[1]) / alto};
}

// A rectangle of a window's picture, ends included.
struct Caja {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::pair<int, int> centro() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
    bool operator==(const Caja&) const = default;
};

// The technician bar's "Desconectar": red at the right end of the 44-point
// bar, at least 20 rows high. A picture whose bar is not laid out to its
// width yet (the window just grew) has none. Its rows are those of its
// rightmost red column; its columns, the red run on its middle row that
// reaches that column (the white label may cut the run short on the left).
inline std::optional<Caja> boton_desconectar(const ImagenX& i) {
    constexpr uint32_t ROJO = 0xb91c1cu;
    constexpr int BARRA = 44, MARGEN = 20, ALTO_MINIMO = 20;
    for (int x = i.ancho - 1; x >= std::max(0, i.ancho - MARGEN); --x)
        for (int y = 0; y < std::min(BARRA, i.alto); ++y) {
            if (i.en(x, y) != ROJO) continue;
            int y1 = y;
            while (y1 + 1 < std::min(BARRA, i.alto) && i.en(x, y1 + 1) == ROJO) ++y1;
            if (y1 - y < ALTO_MINIMO) return std::nullopt;
            const int medio = (y + y1) / 2;
            int x0 = x;
            while (x0 > 0 && i.en(x0 - 1, medio) == ROJO) --x0;
            return Caja{x0, y, x, y1};
        }
    return std::nullopt;
}

// "Desconectar" where it stays, for a click: the window grows when a session
// opens, and a picture taken on the way shows the bar laid out to a width
// that is gone (a click there lands on another button). Two pictures in a
// row of the same size with the button in the same place; `ultima` keeps the
// last picture taken, for a failure's photo.
inline std::optional<Caja> desconectar_asentado(X11& x, Window w, std::chrono::seconds plazo, ImagenX& ultima) {
    std::optional<Caja> antes, boton;
    int ancho = -1, alto = -1;
    esperar(
        [&] {
            ultima = x.imagen(w);
            const std::optional<Caja> ahora = boton_desconectar(ultima);
            const bool igual = ahora && antes && *ahora == *antes && ultima.ancho == ancho && ultima.alto == alto;
            antes = ahora;
            ancho = ultima.ancho;
            alto = ultima.alto;
            if (igual) boton = ahora;
            return igual;
        },
        plazo);
    return boton;
}

// A click at window point (x, y): the pointer moves first, in its own step,
// so the window sees it hover before the button goes down.
inline void clic_en(const std::string& pantalla, Window w, std::pair<int, int> p) {
    const std::string id = std::to_string(w), x = std::to_string(p.first), y = std::to_string(p.second);
    EXPECT_EQ(ejecutar_en(pantalla, {"xdotool", "mousemove", "--window", id, x, y}), 0);
    EXPECT_EQ(ejecutar_en(pantalla, {"xdotool", "mousemove", "--window", id, x, y, "click", "1"}), 0);
}

#if defined(BRINVEL_EJECUTABLE)

// Where a failing step leaves its pictures.
inline std::string foto(const ImagenX& i, const char* nombre) {
    const auto ruta = (std::filesystem::temp_directory_path() / nombre).string();
    return i.guardar(ruta) ? ruta : std::string("(sin foto)");
}

// The two program windows of an open session.
struct SesionAbierta {
    Window tecnico = 0, ayudado = 0;
};

// The six-symbol key, once the helped window shows it clearly: a picture
// taken while a frame is drawn can read ambiguously, so read again.
inline std::string clave_en_pantalla(X11& xa, Window wa, std::string& clave) {
    LecturaClave lectura;
    ImagenX ia;
    const bool clara = esperar(
        [&] {
            ia = xa.imagen(wa);
            if (ia.vacia()) return false;
            lectura = leer_clave(ia);
            return lectura.error.empty() && lectura.peor_margen > 0.02;
        },
        std::chrono::seconds(30));
    if (!clara)
        return "lectura de la clave dudosa (" + lectura.clave + "): " + lectura.error +
               "; foto: " + foto(ia, "brinvel-clave.png");
    clave = lectura.clave;
    return {};
}

// Types the code and the key into the technician's connect card. Without
// `enviar`, the last Enter (the one that sends the request) is the caller's,
// so it can time what follows.
inline std::string teclear_codigo_y_clave(DosProgramas& rig, X11& xt, Window wt, const std::string& clave,
                                          bool enviar = true) {
    ImagenX it;
    std::optional<std::pair<int, int>> campo;
    // The code field: the first grey field band in the right card.
    if (!esperar(
            [&] {
                it = xt.imagen(wt);
                if (!it.vacia()) campo = banda(it, 0xf2f3f2u, 150, 70, it.ancho / 2, it.ancho);
                return campo.has_value();
            },
            std::chrono::seconds(30)))
        return "no se ve el campo del código; foto: " + foto(it, "brinvel-tecnico.png");
    const std::string pt = rig.tecnico.pantalla();
    // Each field takes keys once its outline shows it has the focus; keys
    // typed before then would go to the field that had it.
    auto enfocado_entre = [&](int desde, int hasta) {
        return esperar(
            [&] {
                it = xt.imagen(wt);
                const int y = it.vacia() ? -1 : fila_campo_enfocado(it, it.ancho / 2, it.ancho);
                return y >= desde && y < hasta;
            },
            std::chrono::seconds(30));
    };
    clic_en(pt, wt, *campo);
    if (!enfocado_entre(0, campo->second))
        return "el campo del código no tomó el foco; foto: " + foto(it, "brinvel-tecnico.png");
    if (ejecutar_en(pt, {"xdotool", "type", "--delay", "20", rig.codigo}) != 0 ||
        ejecutar_en(pt, {"xdotool", "key", "Return"}) != 0)
        return "xdotool no tecleó el código";
    if (!enfocado_entre(campo->second, it.alto))
        return "el campo de la clave no tomó el foco; foto: " + foto(it, "brinvel-tecnico.png");
    if (ejecutar_en(pt, {"xdotool", "type", "--delay", "20", clave}) != 0) return "xdotool no tecleó la clave";
    if (enviar && ejecutar_en(pt, {"xdotool", "key", "Return"}) != 0) return "xdotool no pulsó Enter";
    return {};
}

// Waits for the request dialog on the helped window; the centre of its
// "Aceptar" once the dialog has settled.
inline std::string esperar_solicitud(DosProgramas& rig, X11& xa, Window wa, std::pair<int, int>& aceptar,
                                     std::chrono::seconds plazo = std::chrono::seconds(30)) {
    ImagenX ia;
    std::optional<std::pair<int, int>> boton;
    if (!esperar(
            [&] {
                // The request's backdrop darkens the header (#f2f3f2 at alpha 140).
                ia = xa.imagen(wa);
                if (ia.vacia() || std::abs(static_cast<int>((ia.en(4, 4) >> 8) & 0xff) - 0x6e) > 6) return false;
                boton = boton_aceptar(ia);
                return boton.has_value();
            },
            plazo))
        return "no llegó la solicitud; foto: " + foto(ia, "brinvel-clave.png") + "\ntécnico:\n" +
               rig.registro(rig.tecnico) + "\nayudado:\n" + rig.registro(rig.ayudado);
    // Once the dialog has settled (two pictures alike).
    ImagenX antes;
    esperar(
        [&] {
            antes = std::exchange(ia, xa.imagen(wa));
            return ia == antes;
        },
        std::chrono::seconds(5));
    boton = boton_aceptar(ia);
    if (!boton) return "no se ve «Aceptar»; foto: " + foto(ia, "brinvel-clave.png");
    aceptar = *boton;
    return {};
}

// Waits until the technician's view shows the four quadrants, each centre
// in its colour (JPEG with halved chroma blurs primaries a little); the
// picture rectangle in `rect`.
inline std::string esperar_cuadrantes(X11& xt, Window wt, Display* da, std::array<int, 4>& rect,
                                      std::chrono::seconds plazo = std::chrono::seconds(30)) {
    const int ancho = DisplayWidth(da, DefaultScreen(da)), alto = DisplayHeight(da, DefaultScreen(da));
    ImagenX it;
    std::string visto;
    const bool visible = esperar(
        [&] {
            it = xt.imagen(wt);
            const auto r = it.vacia() ? std::nullopt : rectangulo_imagen(it);
            if (!r) return false;
            rect = *r;
            visto.clear();
            bool todos = true;
            for (int q = 0; q < 4; ++q) {
                const auto [x, y] = en_vista(*r, ancho, alto, Cuadrantes::centro(q));
                char c[16];
                std::snprintf(c, sizeof c, " %06x", it.en(x, y));
                visto += c;
                todos = todos && parecido(it.en(x, y), Cuadrantes::COLORES[q], 40);
            }
            return todos;
        },
        plazo);
    if (!visible) return "centros:" + visto + "; foto: " + foto(it, "brinvel-tecnico.png");
    return {};
}

// Clicks "Aceptar" and waits until the helped window has gone compact.
inline std::string aceptar_solicitud(DosProgramas& rig, X11& xa, Window wa, std::pair<int, int> aceptar) {
    clic_en(rig.ayudado.pantalla(), wa, aceptar);
    ImagenX ia;
    if (!esperar(
            [&] {
                ia = xa.imagen(wa);
                return ia.ancho == 360 && ia.alto == 460;
            },
            std::chrono::seconds(30)))
        return "la ventana ayudada no quedó compacta: " + std::to_string(ia.ancho) + "×" + std::to_string(ia.alto) +
               "; foto: " + foto(ia, "brinvel-clave.png");
    return {};
}

// The whole road: both windows found, key read, code and key typed, request
// accepted, helped window compact.
inline std::string abrir_sesion(DosProgramas& rig, X11& xt, X11& xa, SesionAbierta& s) {
    auto wa = xa.buscar(TITULO_PROGRAMA, std::chrono::seconds(30));
    auto wt = xt.buscar(TITULO_PROGRAMA, std::chrono::seconds(30));
    if (!wa || !wt) return "no aparecieron las dos ventanas";
    std::string clave;
    std::pair<int, int> aceptar;
    std::string error = clave_en_pantalla(xa, *wa, clave);
    if (error.empty()) error = teclear_codigo_y_clave(rig, xt, *wt, clave);
    if (error.empty()) error = esperar_solicitud(rig, xa, *wa, aceptar);
    if (error.empty()) error = aceptar_solicitud(rig, xa, *wa, aceptar);
    if (!error.empty()) return error;
    s.tecnico = *wt;
    s.ayudado = *wa;
    return {};
}

#endif

}  // namespace prueba

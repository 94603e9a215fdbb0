#include "plataforma/pantallas_x11.hpp"

#include "plataforma/danos_x11.hpp"
#include "plataforma/x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace brinvel {

namespace {

// Identifier of the whole screen when the server has no RandR monitors.
constexpr IdPantalla ID_RAIZ = 0;

struct Monitor {
    IdPantalla id = 0;
    Limites limites;
    bool primario = false;
    RROutput salida = None;
};

bool tiene_monitores_randr(Display* d) {
    int evento = 0, error = 0, mayor = 0, menor = 0;
    if (!XRRQueryExtension(d, &evento, &error)) return false;
    if (!XRRQueryVersion(d, &mayor, &menor)) return false;
    return mayor > 1 || (mayor == 1 && menor >= 5);
}

std::vector<Monitor> monitores(Display* d) {
    std::vector<Monitor> r;
    const Window raiz = DefaultRootWindow(d);
    if (!tiene_monitores_randr(d)) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, raiz, &a))
            r.push_back({ID_RAIZ, {0, 0, double(a.width), double(a.height)}, true, None});
        return r;
    }
    int n = 0;
    XRRMonitorInfo* m = XRRGetMonitors(d, raiz, True, &n);
    if (!m) return r;
    for (int i = 0; i < n; ++i)
        r.push_back({static_cast<IdPantalla>(m[i].name),
                     {double(m[i].x), double(m[i].y), double(m[i].width), double(m[i].height)},
                     m[i].primary != 0,
                     m[i].noutput > 0 ? m[i].outputs[0] : None});
    XRRFreeMonitors(m);
    return r;
}

// The main display: the primary monitor, else the one at (0, 0), else the first.
std::optional<IdPantalla> principal(const std::vector<Monitor>& ms) {
    for (const auto& m : ms)
        if (m.primario) return m.id;
    for (const auto& m : ms)
        if (m.limites.x == 0 && m.limites.y == 0) return m.id;
    if (!ms.empty()) return ms.front().id;
    return std::nullopt;
}

// Product code of the output's EDID (bytes 10 and 11, little-endian), else 0.
uint32_t codigo_edid(Display* d, RROutput salida) {
    if (salida == None) return 0;
    const Atom edid = XInternAtom(d, "EDID", True);
    if (edid == None) return 0;
    Atom tipo = None;
    int formato = 0;
    unsigned long cuantos = 0, resto = 0;
    unsigned char* datos = nullptr;
    TrampaErroresX11 trampa(d);
    const int r = XRRGetOutputProperty(d, salida, edid, 0, 32, False, False, AnyPropertyType, &tipo, &formato, &cuantos,
                                       &resto, &datos);
    uint32_t codigo = 0;
    if (r == Success && datos && formato == 8 && cuantos >= 12) codigo = uint32_t{datos[10]} | uint32_t{datos[11]} << 8;
    if (datos) XFree(datos);
    return trampa.revisar() ? codigo : 0;
}

std::string describir_formato(const XImage* im) {
    char t[160];
    std::snprintf(t, sizeof t, "%d bits por píxel, orden %s, máscaras %06lx/%06lx/%06lx", im->bits_per_pixel,
                  im->byte_order == LSBFirst ? "LSB" : "MSB", im->red_mask, im->green_mask, im->blue_mask);
    return t;
}

// Only 32-bit pixels laid out in memory as blue, green, red, unused.
Resultado<void> revisar_formato(const XImage* im) {
    if (im->bits_per_pixel == 32 && im->byte_order == LSBFirst && im->red_mask == 0xFF0000 &&
        im->green_mask == 0xFF00 && im->blue_mask == 0xFF)
        return {};
    return Error("formato de píxeles no admitido (" + describir_formato(im) + ")");
}

// Xwayland names its RandR outputs "XWAYLAND0", "XWAYLAND1"…
bool es_xwayland(Display* d) {
    if (!tiene_monitores_randr(d)) return false;
    int n = 0;
    XRRMonitorInfo* m = XRRGetMonitors(d, DefaultRootWindow(d), False, &n);
    if (!m) return false;
    bool si = false;
    for (int i = 0; i < n && !si; ++i) {
        char* nombre = XGetAtomName(d, m[i].name);
        si = nombre && std::string_view(nombre).starts_with("XWAYLAND");
        if (nombre) XFree(nombre);
    }
    XRRFreeMonitors(m);
    return si;
}

class PantallasX11 final : public ServicioPantallas {
public:
    explicit PantallasX11(bool usar_shm) : usar_shm_(usar_shm) {}

    ~PantallasX11() override {
        soltar_segmento();
        soltar_imagen();
    }

    Resultado<std::vector<IdPantalla>> pantallas(size_t maximo) override {
        auto d = conexion_x11();
        if (!d) return std::move(d).error();
        std::vector<IdPantalla> r;
        for (const auto& m : monitores(*d)) {
            if (r.size() == maximo) break;
            r.push_back(m.id);
        }
        if (conexion_x11_perdida(*d)) return Error("se perdió la conexión con el servidor X");
        return r;
    }

    Limites limites(IdPantalla id) override {
        auto d = conexion_x11();
        if (!d) return {};
        for (const auto& m : monitores(*d))
            if (m.id == id) return m.limites;
        return {};
    }

    bool es_principal(IdPantalla id) override {
        auto d = conexion_x11();
        if (!d) return false;
        return principal(monitores(*d)) == id;
    }

    uint32_t numero_modelo(IdPantalla id) override {
        auto d = conexion_x11();
        if (!d) return 0;
        for (const auto& m : monitores(*d))
            if (m.id == id) return codigo_edid(*d, m.salida);
        return 0;
    }

    Resultado<VistaCaptura> capturar(const Limites& r) override {
        auto dr = conexion_x11();
        if (!dr) return std::move(dr).error();
        Display* d = *dr;
        if (numero_conexion_x11() != numero_) {  // a new connection: the old one and its segment are gone
            soltar_segmento();
            soltar_imagen();
            conexion_ = d;
            numero_ = numero_conexion_x11();
            shm_probado_ = false;
        }
        const int x = a_i32_saturado(r.x);
        const int y = a_i32_saturado(r.y);
        const uint32_t w = a_u32_saturado(r.ancho);
        const uint32_t h = a_u32_saturado(r.alto);
        if (w == 0 || h == 0 || w > 32767 || h > 32767) return Error("rectángulo de captura no válido");
        // Better no picture than a black one that looks like a broken session.
        if (pantalla_en_xwayland()) return Error("el escritorio usa Wayland: su pantalla no se puede capturar");

        XImage* im = nullptr;
        if (usar_shm_ && preparar_segmento(d, w, h)) {
            TrampaErroresX11 trampa(d);
            const Bool bien = XShmGetImage(d, DefaultRootWindow(d), segmento_, x, y, AllPlanes);
            if (auto e = trampa.revisar(); !e) return std::move(e).error();
            if (!bien) return Error("XShmGetImage falló");
            im = segmento_;
        } else {
            soltar_imagen();
            TrampaErroresX11 trampa(d);
            imagen_ = XGetImage(d, DefaultRootWindow(d), x, y, w, h, AllPlanes, ZPixmap);
            if (auto e = trampa.revisar(); !e) {
                soltar_imagen();
                return std::move(e).error();
            }
            if (!imagen_) return Error("XGetImage falló");
            im = imagen_;
        }
        if (auto f = revisar_formato(im); !f) return std::move(f).error();
        VistaCaptura v;
        v.ancho = static_cast<uint32_t>(im->width);
        v.alto = static_cast<uint32_t>(im->height);
        v.paso = static_cast<size_t>(im->bytes_per_line);
        v.bytes = {reinterpret_cast<const uint8_t*>(im->data), v.paso * v.alto};
        v.alfa_indefinido = true;
        return v;
    }

    std::unique_ptr<ServicioDanos> danos() override { return danos_x11(); }

private:
    // A shared-memory image of w×h; false when MIT-SHM cannot be used here.
    bool preparar_segmento(Display* d, uint32_t w, uint32_t h) {
        if (segmento_ && uint32_t(segmento_->width) == w && uint32_t(segmento_->height) == h) return true;
        soltar_segmento();
        if (shm_probado_ && !shm_disponible_) return false;
        shm_probado_ = true;
        shm_disponible_ = false;
        if (!XShmQueryExtension(d)) return false;
        const int pantalla = DefaultScreen(d);
        XImage* im = XShmCreateImage(d, DefaultVisual(d, pantalla), static_cast<unsigned>(DefaultDepth(d, pantalla)),
                                     ZPixmap, nullptr, &info_, w, h);
        if (!im) return false;
        const uint64_t bytes = uint64_t(im->bytes_per_line) * uint64_t(im->height);
        info_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (info_.shmid < 0) {
            destruir_imagen_shm(im);
            return false;
        }
        void* dir = shmat(info_.shmid, nullptr, 0);
        if (dir == reinterpret_cast<void*>(-1)) {
            shmctl(info_.shmid, IPC_RMID, nullptr);
            destruir_imagen_shm(im);
            return false;
        }
        info_.shmaddr = im->data = static_cast<char*>(dir);
        info_.readOnly = False;
        bool unido = false;
        {
            TrampaErroresX11 trampa(d);
            unido = XShmAttach(d, &info_) && trampa.revisar().has_value();
        }
        // Marked for removal at once: it goes away with the last detach, even after a crash.
        shmctl(info_.shmid, IPC_RMID, nullptr);
        if (!unido) {
            shmdt(info_.shmaddr);
            destruir_imagen_shm(im);
            return false;
        }
        segmento_ = im;
        shm_disponible_ = true;
        return true;
    }

    // The image structure only: its pixels are the segment and its extra data
    // points at info_, neither of which XDestroyImage may free.
    static void destruir_imagen_shm(XImage* im) {
        im->data = nullptr;
        im->obdata = nullptr;
        XDestroyImage(im);
    }

    void soltar_segmento() {
        if (!segmento_) return;
        if (numero_ == numero_conexion_x11() && !conexion_x11_perdida(conexion_)) {
            TrampaErroresX11 trampa(conexion_);
            XShmDetach(conexion_, &info_);
            (void)trampa.revisar();
        }
        shmdt(info_.shmaddr);
        destruir_imagen_shm(segmento_);
        segmento_ = nullptr;
    }

    void soltar_imagen() {
        if (imagen_) XDestroyImage(imagen_);
        imagen_ = nullptr;
    }

    bool usar_shm_;
    Display* conexion_ = nullptr;
    uint64_t numero_ = 0;
    bool shm_probado_ = false;
    bool shm_disponible_ = false;
    XShmSegmentInfo info_{};
    XImage* segmento_ = nullptr;
    XImage* imagen_ = nullptr;
};

}  // namespace

bool pantalla_en_xwayland() {
    static std::mutex m;
    static std::map<std::string, bool> vistos;  // by DISPLAY
    const char* pantalla = std::getenv("DISPLAY");
    if (!pantalla || !*pantalla) return false;
    std::lock_guard l(m);
    if (auto i = vistos.find(pantalla); i != vistos.end()) return i->second;
    // A connection of its own: any thread may ask, and only once.
    instalar_manejadores_x11();
    Display* d = XOpenDisplay(pantalla);
    if (!d) return false;
    const bool si = es_xwayland(d);
    XCloseDisplay(d);
    vistos.emplace(pantalla, si);
    return si;
}

std::unique_ptr<ServicioPantallas> pantallas_x11(bool usar_memoria_compartida) {
    return std::make_unique<PantallasX11>(usar_memoria_compartida);
}

std::unique_ptr<ServicioPantallas> pantallas_del_sistema() { return pantallas_x11(true); }

}  // namespace brinvel

#include "ui/entrada_remota.hpp"

#include "piezas/fuentes.hpp"

#include "control/cola_control.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

namespace brinvel {

namespace {

using Tipo = EventoEntrada::Tipo;

// Letters and digits of the layout, as they travel with Ctrl, Alt or Command.
std::optional<char32_t> letra_o_digito(const std::string& nombre) {
    if (nombre.size() != 1) return std::nullopt;
    char c = nombre[0];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return static_cast<char32_t>(c);
    return std::nullopt;
}

std::optional<TeclaRemota> tecla_fija(int k) {
    switch (k) {
        case GLFW_KEY_ENTER:
        case GLFW_KEY_KP_ENTER:
            return tecla::Enter{};
        case GLFW_KEY_TAB:
            return tecla::Tab{};
        case GLFW_KEY_BACKSPACE:
            return tecla::Retroceso{};
        case GLFW_KEY_ESCAPE:
            return tecla::Escape{};
        case GLFW_KEY_DELETE:
            return tecla::Suprimir{};
        case GLFW_KEY_INSERT:
            return tecla::Insertar{};
        case GLFW_KEY_HOME:
            return tecla::Inicio{};
        case GLFW_KEY_END:
            return tecla::Fin{};
        case GLFW_KEY_PAGE_UP:
            return tecla::RePag{};
        case GLFW_KEY_PAGE_DOWN:
            return tecla::AvPag{};
        case GLFW_KEY_LEFT:
            return tecla::Izquierda{};
        case GLFW_KEY_RIGHT:
            return tecla::Derecha{};
        case GLFW_KEY_UP:
            return tecla::Arriba{};
        case GLFW_KEY_DOWN:
            return tecla::Abajo{};
        default:
            break;
    }
    if (k >= GLFW_KEY_F1 && k <= GLFW_KEY_F12) return tecla::F{static_cast<uint8_t>(k - GLFW_KEY_F1 + 1)};
    return std::nullopt;
}

// The flag a modifier key drives, with its side; nothing for other keys.
bool* modificador(TecladoRemoto& t, const EventoEntrada& e) {
    switch (e.tecla) {
        case GLFW_KEY_LEFT_CONTROL:
            return &t.ctrl[0];
        case GLFW_KEY_RIGHT_CONTROL:
            return &t.ctrl[1];
        case GLFW_KEY_LEFT_SHIFT:
            return &t.shift[0];
        case GLFW_KEY_RIGHT_SHIFT:
            return &t.shift[1];
        case GLFW_KEY_LEFT_ALT:
            return &t.alt[0];
        case GLFW_KEY_RIGHT_ALT:
            return &t.alt[1];
        case GLFW_KEY_LEFT_SUPER:
            return &t.super[0];
        case GLFW_KEY_RIGHT_SUPER:
            return &t.super[1];
        default:
            return nullptr;
    }
}

bool alguno(const std::array<bool, 2>& a) { return a[0] || a[1]; }

Modificadores modificadores_de(const TecladoRemoto& t) {
    // The technician's Command (Super) travels as control.
    return Modificadores{alguno(t.ctrl) || alguno(t.super), alguno(t.shift), alguno(t.alt), false};
}

bool dentro(const ImRect& r, ImVec2 p) { return p.x >= r.Min.x && p.x <= r.Max.x && p.y >= r.Min.y && p.y <= r.Max.y; }

ImVec2 normalizado(const ImRect& imagen, ImVec2 p) {
    float w = std::max(imagen.GetWidth(), 1e-6f), h = std::max(imagen.GetHeight(), 1e-6f);
    return ImVec2((p.x - imagen.Min.x) / w, (p.y - imagen.Min.y) / h);
}

std::optional<BotonRaton> boton_remoto(int b) {
    switch (b) {
        case GLFW_MOUSE_BUTTON_LEFT:
            return BotonRaton::primario;
        case GLFW_MOUSE_BUTTON_RIGHT:
            return BotonRaton::secundario;
        case GLFW_MOUSE_BUTTON_MIDDLE:
            return BotonRaton::medio;
        default:
            return std::nullopt;  // back, forward and the rest
    }
}

bool es_archivo_regular(const std::string& ruta) {
    std::error_code ec;
    return std::filesystem::status(ruta, ec).type() == std::filesystem::file_type::regular;
}

class Traductor {
public:
    Traductor(const EntradaVista& en, TecladoRemoto& t, UltimoPuntero& u, ImVec2& r)
        : en_(en), t_(t), ultimo_(u), resto_(r) {}

    SalidaVista correr() {
        for (const EventoEntrada& e : *en_.eventos) evento(e);
        cerrar_texto();
        return std::move(s_);
    }

private:
    bool control() const { return en_.permisos.control; }

    void enviar(Mensaje m) {
        cerrar_texto();
        s_.mensajes.push_back(std::move(m));
    }
    void cerrar_texto() {
        if (texto_.empty()) return;
        s_.mensajes.push_back(Texto{std::move(texto_)});
        texto_.clear();
    }

    void evento(const EventoEntrada& e) {
        switch (e.tipo) {
            case Tipo::Tecla:
                tecla(e);
                break;
            case Tipo::Caracter:
                caracter(e.caracter);
                break;
            case Tipo::Movimiento:
                mover(e.posicion);
                break;
            case Tipo::Boton:
                boton(e);
                break;
            case Tipo::Rueda:
                rueda(e);
                break;
            case Tipo::Foco:
                foco(e.enfocada);
                break;
            case Tipo::Soltar:
                soltar(e.rutas);
                break;
        }
    }

    void tecla(const EventoEntrada& e) {
        if (bool* m = modificador(t_, e)) {
            // AltGr types characters of its own; it is not Alt.
            if (!e.altgr) *m = e.accion != GLFW_RELEASE;
            Modificadores ahora = modificadores_de(t_);
            if (ahora != t_.enviados && control()) {
                t_.enviados = ahora;
                enviar(ahora);
            }
            return;
        }
        bool pulsada = e.accion != GLFW_RELEASE;
        // The keystroke of a copy, cut or paste gesture: only its synthetic press travels.
        if (t_.teclas_de_gesto.count(e.tecla)) {
            if (!pulsada) t_.teclas_de_gesto.erase(e.tecla);
            return;
        }
        bool mando = alguno(t_.ctrl) || alguno(t_.super);
        auto letra = letra_o_digito(e.nombre);
        if (e.accion == GLFW_PRESS && mando && !alguno(t_.alt) && letra &&
            (*letra == 'c' || *letra == 'x' || *letra == 'v')) {
            gesto(e.tecla, *letra);
            return;
        }
        if (!pulsada) {
            // The release of what was pressed, even once the modifier that
            // let the press through is up (Ctrl up before the letter).
            auto i = t_.teclas_enviadas.find(e.tecla);
            if (i == t_.teclas_enviadas.end()) return;
            TeclaRemota r = i->second;
            t_.teclas_enviadas.erase(i);
            enviar(Tecla{r, false});
            return;
        }
        if (!control() || !en_.teclado_libre) return;
        std::optional<TeclaRemota> r = tecla_fija(e.tecla);
        bool con_mando = mando || alguno(t_.alt);
        if (!r && e.tecla == GLFW_KEY_SPACE && con_mando) r = tecla::Espacio{};
        if (!r && letra && con_mando) r = tecla::Caracter{*letra};
        if (!r) return;
        // A repeat goes out as the key first pressed, so its release matches.
        auto [i, nueva] = t_.teclas_enviadas.try_emplace(e.tecla, *r);
        enviar(Tecla{nueva ? *r : i->second, true});
    }

    void gesto(int tecla, char32_t letra) {
        if (!control()) {
            // Without control only a paste travels, and only with the clipboard permission.
            if (letra == 'v' && en_.permisos.portapapeles) {
                t_.teclas_de_gesto.insert(tecla);
                if (auto texto = leer()) enviar(Portapapeles{std::move(*texto)});
            }
            return;
        }
        if (!en_.teclado_libre) return;
        t_.teclas_de_gesto.insert(tecla);
        if (letra == 'v' && en_.permisos.portapapeles) {
            if (auto texto = leer()) enviar(Portapapeles{std::move(*texto)});
        }
        for (Mensaje& m : pulsacion(letra)) enviar(std::move(m));
    }

    std::optional<std::string> leer() {
        if (!en_.leer_portapapeles) return std::nullopt;
        auto t = en_.leer_portapapeles();
        if (t && t->empty()) return std::nullopt;
        return t;
    }

    void caracter(char32_t c) {
        if (!control() || !en_.teclado_libre) return;
        // The toolkit still reports characters with Super held: Super+C is no "c".
        if (alguno(t_.super)) return;
        if (c < 0x20 || c == 0x7f) return;
        // The helped side refuses a longer text whole: a long burst goes in parts.
        const std::string letra = utf8(c);
        if (texto_.size() + letra.size() > MAX_TEXTO_CONTROL) cerrar_texto();
        texto_ += letra;
    }

    void mover(ImVec2 p) {
        t_.puntero = p;
        if (!control() || !dentro(en_.visible, p)) return;
        ImVec2 n = normalizado(en_.imagen, p);
        if (ultimo_.enviado && ultimo_.x == n.x && ultimo_.y == n.y) return;
        ultimo_ = UltimoPuntero{true, n.x, n.y};
        enviar(Movimiento{n.x, n.y});
    }

    void boton(const EventoEntrada& e) {
        t_.puntero = e.posicion;
        if (!control()) return;
        auto b = boton_remoto(e.boton);
        if (!b) return;
        auto i = static_cast<size_t>(*b);
        ImVec2 n = normalizado(en_.imagen, e.posicion);
        if (e.pulsado) {
            // A click meant for a menu over the picture stays here.
            if (!dentro(en_.visible, e.posicion) || !en_.vista_encima) return;
            t_.botones_enviados[i] = true;
            enviar(Boton{*b, true, std::clamp(n.x, 0.0f, 1.0f), std::clamp(n.y, 0.0f, 1.0f)});
        } else {
            if (!t_.botones_enviados[i]) return;
            t_.botones_enviados[i] = false;
            enviar(Boton{*b, false, std::clamp(n.x, 0.0f, 1.0f), std::clamp(n.y, 0.0f, 1.0f)});
        }
    }

    void rueda(const EventoEntrada& e) {
        t_.puntero = e.posicion;
        if (!control() || !en_.vista_encima || !dentro(en_.visible, e.posicion)) return;
        // Whole notches are line units: factor 1.
        resto_.x += e.rueda.x;
        resto_.y += e.rueda.y;
        float wx = std::trunc(resto_.x), wy = std::trunc(resto_.y);
        if (wx == 0 && wy == 0) return;
        resto_.x -= wx;
        resto_.y -= wy;
        enviar(Rueda{pasos_rueda(-wx), pasos_rueda(-wy)});
    }

    void foco(bool enfocada) {
        if (enfocada) return;
        // Keys released while away are never reported: start from nothing
        // held, and let go on the other side of all that went down there.
        t_.ctrl = t_.shift = t_.alt = t_.super = {};
        t_.teclas_de_gesto.clear();
        t_.enviados = Modificadores{};
        if (!control()) return;
        for (auto& [k, r] : t_.teclas_enviadas) enviar(Tecla{r, false});
        t_.teclas_enviadas.clear();
        for (size_t i = 0; i < t_.botones_enviados.size(); ++i) {
            if (!t_.botones_enviados[i]) continue;
            t_.botones_enviados[i] = false;
            ImVec2 n = t_.puntero ? normalizado(en_.imagen, *t_.puntero) : ImVec2(0, 0);
            enviar(Boton{static_cast<BotonRaton>(i), false, std::clamp(n.x, 0.0f, 1.0f), std::clamp(n.y, 0.0f, 1.0f)});
        }
        enviar(Modificadores{});
    }

    void soltar(const std::vector<std::string>& rutas) {
        if (!en_.permisos.archivos) return;
        for (const auto& r : rutas) {
            if (es_archivo_regular(r)) s_.rutas.push_back(r);
        }
    }

    const EntradaVista& en_;
    TecladoRemoto& t_;
    UltimoPuntero& ultimo_;
    ImVec2& resto_;
    SalidaVista s_;
    std::string texto_;
};

}  // namespace

int32_t pasos_rueda(float v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<float>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<float>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

std::array<Mensaje, 2> pulsacion(char32_t c) {
    return {Tecla{tecla::Caracter{c}, true}, Tecla{tecla::Caracter{c}, false}};
}

SalidaVista traducir_entrada(const EntradaVista& entrada, TecladoRemoto& teclado, UltimoPuntero& ultimo,
                             ImVec2& resto_rueda) {
    if (!entrada.eventos) return {};
    return Traductor(entrada, teclado, ultimo, resto_rueda).correr();
}

}  // namespace brinvel

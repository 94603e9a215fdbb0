#include "control/control.hpp"

#include "base/utf8.hpp"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>
#include <type_traits>
#include <variant>

namespace brinvel {

namespace {

int32_t eje(int32_t origen, uint32_t tamano, float v) {
    if (!std::isnan(v)) v = std::clamp(v, 0.0f, 1.0f);
    const float tramo = tamano == 0 ? 0.0f : static_cast<float>(tamano - 1);
    const float p = std::round(v * tramo);  // half away from zero
    int32_t n = 0;
    if (std::isnan(p))
        n = 0;
    else if (p >= 2147483647.0f)
        n = std::numeric_limits<int32_t>::max();
    else
        n = static_cast<int32_t>(p);
    return static_cast<int32_t>(static_cast<uint32_t>(origen) + static_cast<uint32_t>(n));
}

size_t indice(BotonRaton b) { return static_cast<size_t>(b) % 3; }

const std::atomic<bool> NUNCA{false};

std::optional<TeclaFija> tecla_fija(const TeclaRemota& t) {
    using namespace tecla;
    return std::visit(
        [](const auto& k) -> std::optional<TeclaFija> {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Caracter>)
                return std::nullopt;
            else if constexpr (std::is_same_v<K, Enter>)
                return TeclaFija::enter;
            else if constexpr (std::is_same_v<K, Tab>)
                return TeclaFija::tab;
            else if constexpr (std::is_same_v<K, Retroceso>)
                return TeclaFija::retroceso;
            else if constexpr (std::is_same_v<K, Escape>)
                return TeclaFija::escape;
            else if constexpr (std::is_same_v<K, Espacio>)
                return TeclaFija::espacio;
            else if constexpr (std::is_same_v<K, Suprimir>)
                return TeclaFija::suprimir;
            else if constexpr (std::is_same_v<K, Insertar>)
                return TeclaFija::insertar;
            else if constexpr (std::is_same_v<K, Inicio>)
                return TeclaFija::inicio;
            else if constexpr (std::is_same_v<K, Fin>)
                return TeclaFija::fin;
            else if constexpr (std::is_same_v<K, RePag>)
                return TeclaFija::repag;
            else if constexpr (std::is_same_v<K, AvPag>)
                return TeclaFija::avpag;
            else if constexpr (std::is_same_v<K, Izquierda>)
                return TeclaFija::izquierda;
            else if constexpr (std::is_same_v<K, Derecha>)
                return TeclaFija::derecha;
            else if constexpr (std::is_same_v<K, Arriba>)
                return TeclaFija::arriba;
            else if constexpr (std::is_same_v<K, Abajo>)
                return TeclaFija::abajo;
            else {
                // F1 to F11; every other number is F12.
                const int n = (k.numero >= 1 && k.numero <= 11) ? k.numero : 12;
                return static_cast<TeclaFija>(static_cast<int>(TeclaFija::f1) + n - 1);
            }
        },
        t);
}

void pulsar(Inyector& in, const TeclaRemota& t, bool pulsada) {
    if (auto f = tecla_fija(t))
        in.tecla(*f, pulsada);
    else
        in.caracter(std::get<tecla::Caracter>(t).caracter, pulsada);
}

}  // namespace

std::pair<int32_t, int32_t> punto_en_pantalla(const Geometria& g, float x, float y) {
    return {eje(g.x, g.ancho, x), eje(g.y, g.alto, y)};
}

Control::Control(Inyector& inyector, Reloj reloj, std::function<Geometria()> geometria)
    : inyector_(inyector), reloj_(std::move(reloj)), geometria_(std::move(geometria)), parar_(&NUNCA) {
    for (auto& r : clics_) r.ultima = reloj_();
    ultima_tecla_ = reloj_();
}

std::optional<std::chrono::steady_clock::time_point> Control::plazo() const {
    auto p = inyector_.proxima_devolucion();
    if (!teclas_.empty()) {
        const auto guardia = ultima_tecla_ + GUARDIA_TECLA;
        p = p ? std::min(*p, guardia) : guardia;
    }
    return p;
}

void Control::vencer() {
    if (!teclas_.empty() && reloj_() - ultima_tecla_ >= GUARDIA_TECLA) {
        for (auto& t : teclas_) pulsar(inyector_, t, false);
        teclas_.clear();
    }
    inyector_.devolver_ociosos();
    inyector_.fin_de_mensaje();
}

void Control::manejar(const Mensaje& m) {
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Movimiento>) {
                mover(v.x, v.y);
            } else if constexpr (std::is_same_v<V, Boton>) {
                boton(v);
            } else if constexpr (std::is_same_v<V, Rueda>) {
                if (v.dx != 0 || v.dy != 0) inyector_.rueda(v.dx, v.dy);
            } else if constexpr (std::is_same_v<V, Modificadores>) {
                ultima_tecla_ = reloj_();
                sincronizar_modificadores(v);
            } else if constexpr (std::is_same_v<V, Tecla>) {
                ultima_tecla_ = reloj_();
                tecla(v);
            } else if constexpr (std::is_same_v<V, Texto>) {
                texto(v.texto);
                ultima_tecla_ = reloj_();
            }
        },
        m);
    inyector_.fin_de_mensaje();
}

void Control::mover(float x, float y) {
    // One copy of the bounds: a consistent origin and size.
    const Geometria g = geometria_();
    auto [px, py] = punto_en_pantalla(g, x, y);
    inyector_.mover(px, py);
}

void Control::boton(const Boton& b) {
    mover(b.x, b.y);
    auto& r = clics_[indice(b.boton)];
    if (b.pulsado) {
        const auto ahora = reloj_();
        r.clics = (ahora - r.ultima < INTERVALO_DOBLE_CLIC) ? r.clics + 1 : 1;
        r.ultima = ahora;
    }
    botones_[indice(b.boton)] = b.pulsado;
    inyector_.boton(static_cast<BotonSistema>(indice(b.boton)), b.pulsado, r.clics);
}

void Control::sincronizar_modificadores(const Modificadores& n) {
    const std::pair<bool, bool> pares[] = {{modificadores_.control, n.control},
                                           {modificadores_.mayusculas, n.mayusculas},
                                           {modificadores_.alt, n.alt},
                                           {modificadores_.comando, n.comando}};
    const TeclaFija teclas[] = {TeclaFija::control, TeclaFija::mayusculas, TeclaFija::alt, TeclaFija::comando};
    for (size_t i = 0; i < 4; ++i)
        if (pares[i].first != pares[i].second) inyector_.tecla(teclas[i], pares[i].second);
    modificadores_ = n;
}

void Control::tecla(const Tecla& t) {
    pulsar(inyector_, t.tecla, t.pulsada);
    auto i = std::find(teclas_.begin(), teclas_.end(), t.tecla);
    if (t.pulsada) {
        if (i == teclas_.end()) teclas_.push_back(t.tecla);
    } else if (i != teclas_.end()) {
        teclas_.erase(i);
    }
}

void Control::texto(const std::string& t) {
    // Line ends and tabs are keys; other control characters are skipped.
    std::u32string escrito;
    const std::string limpio = reparar_utf8(t);
    std::span<const uint8_t> resto(reinterpret_cast<const uint8_t*>(limpio.data()), limpio.size());
    while (!resto.empty()) {
        char32_t c = 0;
        const size_t n = primer_caracter(resto, c);
        resto = resto.subspan(n ? n : 1);
        if (c == U'\r' || c == U'\n')
            escrito.push_back(U'\n');
        else if (c == U'\t' || (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)))
            escrito.push_back(c);
    }
    if (!escrito.empty()) inyector_.escribir(escrito, *parar_);
}

void Control::terminar() {
    sincronizar_modificadores({});
    for (auto& t : teclas_) pulsar(inyector_, t, false);
    teclas_.clear();
    // X keeps a faked button down until released: every move of the
    // person's own mouse would drag.
    for (size_t i = 0; i < 3; ++i)
        if (botones_[i]) inyector_.boton(static_cast<BotonSistema>(i), false, clics_[i].clics);
    botones_ = {};
    inyector_.terminar();
}

void hilo_control(ReceptorControl cola, Inyector& inyector) {
    Control control(inyector);
    control.parar_con(cola.detenida());
    for (;;) {
        auto m = cola.recibir(control.plazo());
        if (cola.detenida().load()) break;
        if (m)
            control.manejar(*m);
        else
            control.vencer();
    }
    control.terminar();
}

void hilo_control(ReceptorControl cola) {
    auto inyector = inyector_del_sistema();
    if (!inyector) {
        std::fprintf(stderr, "sin control de ratón y teclado: %s\n", inyector.error().mostrar().c_str());
        return;
    }
    hilo_control(std::move(cola), **inyector);
}

Resultado<EmisorControl> iniciar_control() {
    auto [emisor, receptor] = cola_control();
    try {
        std::thread([r = std::move(receptor)]() mutable {
            pthread_setname_np(pthread_self(), "control");
            hilo_control(std::move(r));
        }).detach();
    } catch (const std::system_error& e) {
        return Error(e.what()).contexto("hilo de control");
    }
    return std::move(emisor);
}

}  // namespace brinvel

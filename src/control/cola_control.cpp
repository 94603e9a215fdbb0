#include "control/cola_control.hpp"

#include <variant>

namespace brinvel {

namespace {

size_t costo(const Mensaje& m) {
    size_t n = sizeof(Mensaje);
    if (auto* t = std::get_if<Texto>(&m)) n += t->texto.size();
    return n;
}

// Letting go never makes things worse on the other side.
bool es_suelta(const Mensaje& m) {
    if (auto* t = std::get_if<Tecla>(&m)) return !t->pulsada;
    if (auto* b = std::get_if<Boton>(&m)) return !b->pulsado;
    return std::holds_alternative<Modificadores>(m);
}

void parar(detalle::EstadoColaControl& e) {
    std::deque<Mensaje> restos;  // destroyed outside the lock
    {
        std::lock_guard l(e.m);
        e.detenida.store(true);
        restos.swap(e.mensajes);
        e.bytes = 0;
    }
    e.hay.notify_all();
}

}  // namespace

EmisorControl::EmisorControl(const EmisorControl& o) : e_(o.e_) {
    if (!e_) return;
    std::lock_guard l(e_->m);
    ++e_->emisores;
}

EmisorControl::~EmisorControl() {
    if (!e_) return;
    bool ultimo = false;
    {
        std::lock_guard l(e_->m);
        ultimo = --e_->emisores == 0;
    }
    if (ultimo) parar(*e_);
}

bool EmisorControl::enviar(Mensaje m) const {
    if (!e_) return false;
    if (auto* t = std::get_if<Texto>(&m); t && t->texto.size() > MAX_TEXTO_CONTROL) return false;
    {
        std::lock_guard l(e_->m);
        if (e_->detenida.load()) return false;
        auto& q = e_->mensajes;
        if (std::holds_alternative<Movimiento>(m) && !q.empty() && std::holds_alternative<Movimiento>(q.back())) {
            q.back() = std::move(m);
            return true;
        }
        const size_t c = costo(m);
        const bool cabe = q.size() < MAX_EVENTOS_CONTROL && e_->bytes + c <= MAX_BYTES_CONTROL;
        const bool reserva = es_suelta(m) && q.size() < 2 * MAX_EVENTOS_CONTROL;
        if (!cabe && !reserva) return false;
        e_->bytes += c;
        q.push_back(std::move(m));
    }
    e_->hay.notify_one();
    return true;
}

void EmisorControl::detener() const {
    if (e_) parar(*e_);
}

OcupacionControl EmisorControl::ocupacion_para_pruebas() const {
    if (!e_) return {};
    std::lock_guard l(e_->m);
    return {e_->mensajes.size(), e_->bytes};
}

std::optional<Mensaje> ReceptorControl::recibir(std::optional<std::chrono::steady_clock::time_point> hasta) {
    if (!e_) return std::nullopt;
    std::unique_lock l(e_->m);
    auto listo = [&] { return e_->detenida.load() || !e_->mensajes.empty(); };
    if (hasta)
        e_->hay.wait_until(l, *hasta, listo);
    else
        e_->hay.wait(l, listo);
    if (e_->detenida.load() || e_->mensajes.empty()) return std::nullopt;
    Mensaje m = std::move(e_->mensajes.front());
    e_->mensajes.pop_front();
    e_->bytes -= costo(m);
    return m;
}

ReceptorControl::~ReceptorControl() {
    if (e_) parar(*e_);
}

const std::atomic<bool>& ReceptorControl::detenida() const {
    static const std::atomic<bool> siempre{true};
    return e_ ? e_->detenida : siempre;
}

std::pair<EmisorControl, ReceptorControl> cola_control() {
    auto e = std::make_shared<detalle::EstadoColaControl>();
    return {EmisorControl(e), ReceptorControl(e)};
}

}  // namespace brinvel

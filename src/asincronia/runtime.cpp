#include "asincronia/runtime.hpp"

#include <chrono>
#include <sched.h>

namespace brinvel {

namespace {
thread_local Runtime* RUNTIME_ACTUAL = nullptr;
thread_local bool EN_HILO_BLOQUEANTE = false;

size_t procesadores() {
    cpu_set_t c;
    CPU_ZERO(&c);
    if (::sched_getaffinity(0, sizeof c, &c) == 0 && CPU_COUNT(&c) > 0) return static_cast<size_t>(CPU_COUNT(&c));
    unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}
}  // namespace

PoolBloqueante::PoolBloqueante(size_t maximo) : in_(std::make_shared<Interior>()) { in_->maximo = maximo; }

PoolBloqueante::~PoolBloqueante() { detener(); }

std::vector<std::thread> PoolBloqueante::recoger(Interior& in) {
    std::vector<std::thread> r;
    for (auto id : in.terminados) {
        auto it = in.en_marcha.find(id);
        if (it == in.en_marcha.end()) continue;
        r.push_back(std::move(it->second));
        in.en_marcha.erase(it);
    }
    in.terminados.clear();
    return r;
}

void PoolBloqueante::ejecutar(std::function<void()> trabajo) {
    std::vector<std::thread> acabados;
    {
        std::lock_guard l(in_->m);
        if (in_->detenido) return;
        acabados = recoger(*in_);
        in_->cola.push_back(std::move(trabajo));
        if (in_->ociosos < in_->cola.size() && in_->hilos < in_->maximo) {
            ++in_->hilos;
            std::thread t([in = in_] { hilo(in); });
            auto id = t.get_id();
            in_->en_marcha.emplace(id, std::move(t));
        } else {
            in_->hay_trabajo.notify_one();
        }
    }
    for (auto& t : acabados) t.join();
}

void PoolBloqueante::hilo(std::shared_ptr<Interior> in) {
    EN_HILO_BLOQUEANTE = true;
    std::unique_lock l(in->m);
    for (;;) {
        ++in->ociosos;
        // Idle threads leave after a while so bursts do not pin threads forever.
        bool hay =
            in->hay_trabajo.wait_for(l, std::chrono::seconds(10), [&] { return in->detenido || !in->cola.empty(); });
        --in->ociosos;
        if (!hay || in->cola.empty()) {
            --in->hilos;
            in->terminados.push_back(std::this_thread::get_id());
            in->salio.notify_all();
            return;
        }
        auto t = std::move(in->cola.front());
        in->cola.pop_front();
        l.unlock();
        t();
        l.lock();
    }
}

void PoolBloqueante::detener() {
    {
        std::lock_guard l(in_->m);
        in_->detenido = true;
        in_->cola.clear();
    }
    in_->hay_trabajo.notify_all();
    // A job stopping its own pool would wait for itself: every thread goes
    // on its own, as one that ran past the bound.
    if (EN_HILO_BLOQUEANTE) {
        std::lock_guard l(in_->m);
        for (auto& [id, t] : in_->en_marcha) t.detach();
        in_->en_marcha.clear();
        in_->terminados.clear();
        return;
    }
    std::vector<std::thread> acabados;
    {
        std::unique_lock l(in_->m);
        in_->salio.wait_for(l, ESPERA_AL_DETENER, [&] { return in_->hilos == 0; });
        acabados = recoger(*in_);
        // Past the bound: on their own, as their job may never end.
        for (auto& [id, t] : in_->en_marcha) t.detach();
        in_->en_marcha.clear();
    }
    for (auto& t : acabados) t.join();
}

Runtime::Runtime(size_t trabajadores) : io_(), trabajo_(io_.get_executor()) {
    size_t n = trabajadores ? trabajadores : procesadores();
    // Tasks find their runtime (its blocking pool) through Runtime::actual().
    for (size_t i = 0; i < n; ++i)
        hilos_.emplace_back([this] {
            Entrada e(*this);
            io_.run();
        });
}

Runtime::~Runtime() { detener(); }

void Runtime::detener() {
    trabajo_.reset();
    io_.stop();
    for (auto& h : hilos_)
        if (h.joinable()) {
            if (h.get_id() == std::this_thread::get_id())
                h.detach();
            else
                h.join();
        }
    hilos_.clear();
    bloqueante_.detener();
}

Runtime* Runtime::actual() { return RUNTIME_ACTUAL; }

Runtime::Entrada::Entrada(Runtime& r) : previo_(RUNTIME_ACTUAL) { RUNTIME_ACTUAL = &r; }
Runtime::Entrada::~Entrada() { RUNTIME_ACTUAL = previo_; }

}  // namespace brinvel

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

void PoolBloqueante::ejecutar(std::function<void()> trabajo) {
    std::lock_guard l(in_->m);
    if (in_->detenido) return;
    in_->cola.push_back(std::move(trabajo));
    if (in_->ociosos < in_->cola.size() && in_->hilos < in_->maximo) {
        ++in_->hilos;
        std::thread([in = in_] { hilo(in); }).detach();
    } else {
        in_->hay_trabajo.notify_one();
    }
}

void PoolBloqueante::hilo(std::shared_ptr<Interior> in) {
    EN_HILO_BLOQUEANTE = true;
    std::unique_lock l(in->m);
    for (;;) {
        ++in->ociosos;
        // Idle threads leave after a while so bursts do not pin threads forever.
        bool hay = in->hay_trabajo.wait_for(l, std::chrono::seconds(10),
                                            [&] { return in->detenido || !in->cola.empty(); });
        --in->ociosos;
        if (!hay || in->cola.empty()) {
            --in->hilos;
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
    // A job stopping its own pool would wait for itself.
    if (EN_HILO_BLOQUEANTE) return;
    std::unique_lock l(in_->m);
    in_->salio.wait_for(l, ESPERA_AL_DETENER, [&] { return in_->hilos == 0; });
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

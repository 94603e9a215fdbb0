#include "nodo/hilo_nodo.hpp"

#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>
#include <vector>

namespace brinvel::nodo {

namespace asio = boost::asio;

// An io_context whose queued work can be destroyed before the object goes.
class HiloNodo::Contexto : public asio::io_context {
public:
    Contexto() : asio::io_context(1) {}
    using asio::execution_context::shutdown;
};

namespace {

// The endpoint threads started from one execution context.
class ServicioHilos : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;

    explicit ServicioHilos(asio::execution_context& c) : asio::execution_context::service(c) {}
    ~ServicioHilos() override {
        shutdown();
        // The caller's context has destroyed its own handlers by now; what
        // they left on the endpoints' queues on their way out goes too.
        for (auto& io : apagados_) io->shutdown();
    }

    using Guardia = asio::executor_work_guard<asio::io_context::executor_type>;

    // A running context, with the work that keeps it running: taken before
    // the thread starts, so it cannot find its queue empty and end at once.
    std::optional<std::pair<std::shared_ptr<HiloNodo::Contexto>, Guardia>> iniciar() {
        std::vector<Entrada> acabados;
        std::shared_ptr<HiloNodo::Contexto> io;
        std::optional<Guardia> guardia;
        {
            std::lock_guard l(m_);
            if (cerrado_) return std::nullopt;
            // Threads that ended on their own are joined here, off every endpoint thread.
            for (auto it = hilos_.begin(); it != hilos_.end();) {
                if (it->terminado->load()) {
                    acabados.push_back(std::move(*it));
                    it = hilos_.erase(it);
                } else {
                    ++it;
                }
            }
            io = std::make_shared<HiloNodo::Contexto>();
            guardia.emplace(io->get_executor());
            auto terminado = std::make_shared<std::atomic<bool>>(false);
            // The thread holds no reference to its context: the entry keeps it
            // until the thread is joined.
            std::thread t([p = io.get(), terminado] {
                ::pthread_setname_np(::pthread_self(), "brinvel-nodo");
                p->run();
                terminado->store(true);
            });
            hilos_.push_back(Entrada{io, std::move(t), std::move(terminado)});
        }
        for (auto& e : acabados) e.hilo.join();
        return std::make_pair(std::move(io), std::move(*guardia));
    }

private:
    struct Entrada {
        std::shared_ptr<HiloNodo::Contexto> io;
        std::thread hilo;
        std::shared_ptr<std::atomic<bool>> terminado;
    };

    void shutdown() override {
        std::vector<Entrada> todos;
        {
            std::lock_guard l(m_);
            cerrado_ = true;
            todos.swap(hilos_);
        }
        for (auto& e : todos) e.io->stop();
        for (auto& e : todos) {
            if (e.hilo.get_id() == std::this_thread::get_id())
                e.hilo.detach();  // cannot happen through the endpoint's own code
            else if (e.hilo.joinable())
                e.hilo.join();
        }
        // What the endpoints left queued goes now, while the caller's context
        // still takes the completions it carries.
        for (auto& e : todos) {
            e.io->shutdown();
            apagados_.push_back(std::move(e.io));
        }
    }

    std::mutex m_;
    std::vector<Entrada> hilos_;
    std::vector<std::shared_ptr<HiloNodo::Contexto>> apagados_;
    bool cerrado_ = false;
};

}  // namespace

HiloNodo::HiloNodo(std::shared_ptr<Contexto> io, Guardia guardia) : io_(std::move(io)), guardia_(std::move(guardia)) {}

asio::any_io_executor HiloNodo::ejecutor() const { return io_->get_executor(); }

Resultado<std::shared_ptr<HiloNodo>> HiloNodo::crear(const asio::any_io_executor& del_llamador) {
    // A context shuts its services down newest first. The services endpoint
    // threads use on the caller's context (name look-ups, timers) are made
    // before the one that joins those threads, so they outlive every thread.
    {
        asio::ip::udp::resolver resolutor(del_llamador);
        asio::ip::tcp::resolver resolutor_relevo(del_llamador);
        asio::steady_timer reloj(del_llamador);
    }
    auto& ctx = asio::query(del_llamador, asio::execution::context);
    auto io = asio::use_service<ServicioHilos>(ctx).iniciar();
    if (!io) return Error("el entorno asíncrono se está cerrando");
    return std::shared_ptr<HiloNodo>(new HiloNodo(std::move(io->first), std::move(io->second)));
}

}  // namespace brinvel::nodo

// The process's asynchronous runtime: one io_context run by one worker per
// processor core, plus a pool for blocking work that grows on demand up to
// 512 threads.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace brinvel {

class PoolBloqueante {
public:
    explicit PoolBloqueante(size_t maximo = 512);
    ~PoolBloqueante();
    PoolBloqueante(const PoolBloqueante&) = delete;
    PoolBloqueante& operator=(const PoolBloqueante&) = delete;

    // Runs `trabajo` on a pool thread; a new thread starts when none is idle.
    void ejecutar(std::function<void()> trabajo);
    // Drops queued jobs and waits, at most ESPERA_AL_DETENER, for running ones:
    // a job that outlives its owner may still read the process environment or
    // files while the owner's successor changes them. Threads whose job ended
    // are joined, their thread-local cleanup (OpenSSL's, say) included, so
    // none of it runs alongside the process's exit; a job past the bound is
    // left to finish on its own.
    void detener();

    static constexpr std::chrono::milliseconds ESPERA_AL_DETENER{1000};

private:
    // Shared with the threads, which may outlive the pool while finishing a job.
    struct Interior {
        size_t maximo;
        std::mutex m;
        std::condition_variable hay_trabajo;
        std::condition_variable salio;
        std::deque<std::function<void()>> cola;
        std::unordered_map<std::thread::id, std::thread> en_marcha;
        std::vector<std::thread::id> terminados;  // left their loop; joined by the next ejecutar() or detener()
        size_t hilos = 0;
        size_t ociosos = 0;
        bool detenido = false;
    };
    static void hilo(std::shared_ptr<Interior> in);
    // The threads in `terminados`, taken out to be joined (without the lock).
    static std::vector<std::thread> recoger(Interior& in);

    std::shared_ptr<Interior> in_;
};

class Runtime {
public:
    explicit Runtime(size_t trabajadores = 0);  // 0: one per processor core
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::any_io_executor ejecutor() { return io_.get_executor(); }
    boost::asio::io_context& io() { return io_; }
    PoolBloqueante& bloqueante() { return bloqueante_; }

    // Stops the workers; pending tasks are dropped.
    void detener();

    // The runtime entered by this thread (main enters it for the whole run).
    static Runtime* actual();

    class Entrada {
    public:
        explicit Entrada(Runtime& r);
        ~Entrada();
        Entrada(const Entrada&) = delete;
        Entrada& operator=(const Entrada&) = delete;

    private:
        Runtime* previo_;
    };

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> trabajo_;
    std::vector<std::thread> hilos_;
    PoolBloqueante bloqueante_;
};

}  // namespace brinvel

// Kept worker threads that run the chunks of one job beside the calling
// thread: the tile encoder, the width resample and the tile decoder share
// this instead of starting threads for every picture.
#pragma once

#include "base/error.hpp"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace brinvel {

// Most threads one job runs on, the calling one included.
constexpr size_t MAXIMO_HILOS_TRABAJO = 8;

class GrupoTrabajadores {
public:
    GrupoTrabajadores() = default;
    ~GrupoTrabajadores();
    GrupoTrabajadores(const GrupoTrabajadores&) = delete;
    GrupoTrabajadores& operator=(const GrupoTrabajadores&) = delete;

    // Runs trabajo(0) … trabajo(lotes − 1) and returns when all have ended:
    // chunk 0 on the calling thread, chunk i on kept thread i, each thread
    // always the same for the same i (so per-thread state can be indexed by
    // it). Threads start when first needed. An error means a thread could not
    // be started (nothing ran) or a chunk threw. One job at a time: a second
    // caller waits.
    Resultado<void> ejecutar(size_t lotes, const std::function<void(size_t)>& trabajo);

    size_t hilos() const;

private:
    struct Hilo;
    void trabajar(size_t indice, uint64_t visto);

    std::mutex un_trabajo_;  // held for a whole job
    mutable std::mutex m_;
    std::condition_variable hay_trabajo_;
    std::condition_variable hecho_;
    std::vector<std::thread> hilos_;
    uint64_t generacion_ = 0;
    size_t pendientes_ = 0;
    bool cerrar_ = false;
    size_t lotes_ = 0;
    const std::function<void(size_t)>* trabajo_ = nullptr;
    bool fallo_ = false;
};

// Threads a job of `n` units may be cut into: the processors this process may
// run on (4 when unknown), 1 to 8.
size_t hilos_para(std::optional<unsigned> procesadores);

}  // namespace brinvel

#include "captura/trabajadores.hpp"

#include <algorithm>
#include <exception>
#include <system_error>

namespace brinvel {

size_t hilos_para(std::optional<unsigned> procesadores) {
    return std::clamp<size_t>(procesadores.value_or(4), 1, MAXIMO_HILOS_TRABAJO);
}

GrupoTrabajadores::~GrupoTrabajadores() {
    {
        std::lock_guard l(m_);
        cerrar_ = true;
    }
    hay_trabajo_.notify_all();
    for (auto& h : hilos_) h.join();
}

size_t GrupoTrabajadores::hilos() const {
    std::lock_guard l(m_);
    return hilos_.size();
}

void GrupoTrabajadores::trabajar(size_t indice, uint64_t visto) {
    std::unique_lock l(m_);
    for (;;) {
        hay_trabajo_.wait(l, [&] { return cerrar_ || generacion_ != visto; });
        if (cerrar_) return;
        visto = generacion_;
        if (indice >= lotes_) continue;
        const auto& trabajo = *trabajo_;
        l.unlock();
        bool bien = true;
        try {
            trabajo(indice);
        } catch (...) {
            bien = false;
        }
        l.lock();
        if (!bien) fallo_ = true;
        if (--pendientes_ == 0) hecho_.notify_all();
    }
}

Resultado<void> GrupoTrabajadores::ejecutar(size_t lotes, const std::function<void(size_t)>& trabajo) {
    if (lotes == 0) return {};
    std::lock_guard uno(un_trabajo_);
    if (lotes == 1) {
        try {
            trabajo(0);
        } catch (const std::exception& e) {
            return Error(e.what()).contexto("falló un hilo de trabajo");
        }
        return {};
    }
    {
        std::lock_guard l(m_);
        try {
            // Thread i runs chunk i; a new one waits for a job newer than the last.
            while (hilos_.size() < lotes - 1) {
                const size_t indice = hilos_.size() + 1;
                hilos_.emplace_back([this, indice, visto = generacion_] { trabajar(indice, visto); });
            }
        } catch (const std::system_error& e) {
            return Error(e.what()).contexto("no se pudo iniciar un hilo de trabajo");
        }
        lotes_ = lotes;
        trabajo_ = &trabajo;
        pendientes_ = lotes - 1;
        fallo_ = false;
        ++generacion_;
    }
    hay_trabajo_.notify_all();

    std::optional<Error> propio;
    try {
        trabajo(0);
    } catch (const std::exception& e) {
        propio = Error(e.what());
    } catch (...) {
        propio = Error("excepción desconocida");
    }

    std::unique_lock l(m_);
    hecho_.wait(l, [&] { return pendientes_ == 0; });
    trabajo_ = nullptr;
    lotes_ = 0;
    if (propio) return std::move(*propio).contexto("falló un hilo de trabajo");
    if (fallo_) return Error("falló un hilo de trabajo");
    return {};
}

}  // namespace brinvel

// A relay inside the process: packets go from one channel to the channel
// registered under the destination key. Used by tests and benchmarks.
#pragma once

#include "nodo/canal_relevo.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <map>
#include <memory>
#include <mutex>

namespace brinvel::nodo {

class CanalMemoria;

class RelevoEnMemoria : public std::enable_shared_from_this<RelevoEnMemoria> {
public:
    static std::shared_ptr<RelevoEnMemoria> crear() { return std::shared_ptr<RelevoEnMemoria>(new RelevoEnMemoria); }

    // A channel for `llave`, online once started while the hub is up.
    std::shared_ptr<CanalRelevo> canal(boost::asio::any_io_executor ejecutor, const LlavePublica& llave);

    // Takes the whole hub down or up again (channels go offline/online).
    void fijar_activo(bool activo);
    // A lying relay, for tests: packets for `falsa` go to `real`, and
    // packets from `real` arrive as sent by `falsa`.
    void suplantar(const LlavePublica& falsa, const LlavePublica& real);
    uint64_t reenviados() const;

private:
    RelevoEnMemoria() = default;
    friend class CanalMemoria;
    void entregar(const LlavePublica& origen, const LlavePublica& destino, std::span<const uint8_t> datos);
    void quitar(const LlavePublica& llave, const CanalMemoria* canal);
    bool activo() const;

    mutable std::mutex m_;
    std::map<LlavePublica, std::weak_ptr<CanalMemoria>> canales_;
    std::map<LlavePublica, LlavePublica> suplantadas_;  // false key -> real key
    bool activo_ = true;
    uint64_t reenviados_ = 0;
};

}  // namespace brinvel::nodo

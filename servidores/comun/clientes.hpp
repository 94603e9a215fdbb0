// Counting clients by where they come from: the key a client is counted
// under, connections per key, and admissions per key in fixed windows.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace brinvel {

// An IPv4 address (also one mapped into IPv6) stands for itself; an IPv6
// address for its /64, which one subscriber usually holds whole.
std::string clave_de_cliente(const boost::asio::ip::address& a);

// At most `maximo` places in use per key at once.
class CupoPorCliente {
public:
    explicit CupoPorCliente(size_t maximo) : maximo_(maximo) {}

    // A place held until destroyed.
    class Plaza {
    public:
        Plaza(Plaza&& o) noexcept : cupo_(std::exchange(o.cupo_, nullptr)), clave_(std::move(o.clave_)) {}
        Plaza& operator=(Plaza&&) = delete;
        ~Plaza();

    private:
        friend class CupoPorCliente;
        Plaza(std::shared_ptr<CupoPorCliente> cupo, std::string clave) : cupo_(std::move(cupo)), clave_(std::move(clave)) {}
        std::shared_ptr<CupoPorCliente> cupo_;
        std::string clave_;
    };

    // Nothing when the key holds all its places. The cupo must be owned by
    // a shared_ptr (places keep it alive).
    static std::optional<Plaza> tomar(const std::shared_ptr<CupoPorCliente>& cupo, const std::string& clave);
    size_t en_uso(const std::string& clave) const;

private:
    size_t maximo_;
    mutable std::mutex m_;
    std::unordered_map<std::string, size_t> en_uso_;
};

// At most `por_ventana` admissions per key in each fixed window of `ventana`
// (in the units of the times given). Remembers at most `maximo_claves` keys
// at once: beyond that, once the expired ones are gone, new keys are refused.
class LimitadorVentana {
public:
    LimitadorVentana(unsigned por_ventana, int64_t ventana, size_t maximo_claves = MAXIMO_CLAVES)
        : por_ventana_(por_ventana), ventana_(ventana), maximo_claves_(maximo_claves) {}

    enum class Admision {
        si,
        no,            // refused, the first time in this window: worth a log line
        no_otra_vez,   // refused again in the same window
    };
    Admision admitir(const std::string& clave, int64_t ahora);

    static constexpr size_t MAXIMO_CLAVES = 100'000;

private:
    struct Ventana {
        int64_t inicio;
        unsigned cuenta;
    };
    unsigned por_ventana_;
    int64_t ventana_;
    size_t maximo_claves_;
    std::mutex m_;
    std::unordered_map<std::string, Ventana> ventanas_;
};

}  // namespace brinvel

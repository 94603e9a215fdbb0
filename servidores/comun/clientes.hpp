// Counting clients by where they come from: the key a client is counted
// under, connections per key, and admissions per key in fixed windows.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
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

// At most `maximo` places in use per key at once, and `maximo_total` in all.
// With every place taken, a newcomer still gets in when some key holds
// clearly more than the newcomer's: one of that key's places that may be
// given up (an idle or unproven connection) is closed for it. So a handful of
// addresses cannot fill the server against everyone else.
class CupoPorCliente {
    struct Entrada;

public:
    explicit CupoPorCliente(size_t maximo, size_t maximo_total = SIZE_MAX)
        : maximo_(maximo), maximo_total_(maximo_total) {}

    // A place held until destroyed.
    class Plaza {
    public:
        Plaza(Plaza&& o) noexcept : cupo_(std::move(o.cupo_)), entrada_(std::move(o.entrada_)) {}
        Plaza& operator=(Plaza&&) = delete;
        ~Plaza();

        // From now on a newcomer may take this place: `cerrar` is then called
        // once (from the newcomer's thread, never under a lock) and must end
        // the connection; the place is no longer counted from that moment.
        // Called again, the place goes to the back of the line (oldest first).
        void cedible(std::function<void()> cerrar);
        // No longer to be given up (the connection is busy or proven).
        void retener();

    private:
        friend class CupoPorCliente;
        Plaza(std::shared_ptr<CupoPorCliente> cupo, std::shared_ptr<Entrada> e)
            : cupo_(std::move(cupo)), entrada_(std::move(e)) {}
        std::shared_ptr<CupoPorCliente> cupo_;
        std::shared_ptr<Entrada> entrada_;
    };

    // Nothing when the key holds all its places, or when all places are taken
    // and none can be given up to it. The cupo must be owned by a shared_ptr
    // (places keep it alive).
    static std::optional<Plaza> tomar(const std::shared_ptr<CupoPorCliente>& cupo, const std::string& clave);
    size_t en_uso(const std::string& clave) const;
    size_t en_uso() const;

private:
    struct PorClave {
        size_t n = 0;
        std::list<std::shared_ptr<Entrada>> cedibles;  // oldest first
    };
    struct Entrada {
        std::string clave;
        std::function<void()> cerrar;
        std::optional<std::list<std::shared_ptr<Entrada>>::iterator> en_fila;
        bool cedida = false;
    };
    // The place a newcomer of `n` places may take, out of its line; under m_.
    std::shared_ptr<Entrada> ceder_a(size_t n);
    void soltar(Entrada& e);  // under m_

    size_t maximo_;
    size_t maximo_total_;
    size_t total_ = 0;
    mutable std::mutex m_;
    std::unordered_map<std::string, PorClave> en_uso_;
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

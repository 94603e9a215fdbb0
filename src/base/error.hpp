// Errors as values: a text with a chain of causes, shown outermost first,
// each cause after ": ".
#pragma once

#include <boost/system/result.hpp>

#include <memory>
#include <source_location>
#include <stdexcept>
#include <string>
#include <utility>

namespace brinvel {

class Error {
public:
    Error() = default;
    explicit Error(std::string texto) : texto_(std::move(texto)) {}

    // Wraps this error as the cause of a new one with `texto`.
    [[nodiscard]] Error contexto(std::string texto) const& {
        Error e(std::move(texto));
        e.causa_ = std::make_shared<const Error>(*this);
        return e;
    }
    [[nodiscard]] Error contexto(std::string texto) && {
        Error e(std::move(texto));
        e.causa_ = std::make_shared<const Error>(std::move(*this));
        return e;
    }

    // Own text only, without causes.
    const std::string& texto() const { return texto_; }
    const Error* causa() const { return causa_.get(); }

    // The whole chain: "outer: cause: deeper cause".
    std::string mostrar() const {
        std::string s = texto_;
        for (const Error* c = causa_.get(); c; c = c->causa_.get()) {
            s += ": ";
            s += c->texto_;
        }
        return s;
    }

    // The innermost cause's text.
    const std::string& raiz() const {
        const Error* e = this;
        while (e->causa_) e = e->causa_.get();
        return e->texto_;
    }

private:
    std::string texto_;
    std::shared_ptr<const Error> causa_;
};

// Raised only by Resultado::value() on an error: a programming fault.
class ErrorInesperado : public std::runtime_error {
public:
    explicit ErrorInesperado(const Error& e) : std::runtime_error(e.mostrar()) {}
};

[[noreturn]] inline void throw_exception_from_error(const Error& e, const boost::source_location&) {
    throw ErrorInesperado(e);
}

template <class T>
using Resultado = boost::system::result<T, Error>;

// Adds context to the error of a failed result, keeping a success as it is.
template <class T>
Resultado<T> con_contexto(Resultado<T> r, std::string texto) {
    if (r) return r;
    return std::move(r).error().contexto(std::move(texto));
}

}  // namespace brinvel

// TLS 1.3 with raw public keys (RFC 7250): each side shows its Ed25519 key
// and proves it holds the secret; there are no certificates.
#pragma once

#include "base/error.hpp"
#include "rutas/llave_par.hpp"

#include <gnutls/gnutls.h>

#include <memory>

namespace brinvel::nodo {

extern const char* const PRIORIDAD_TLS;

class CredencialesTls {
public:
    // `verificar` runs during every handshake to judge the peer's key.
    static Resultado<std::shared_ptr<CredencialesTls>> crear(const Secreto& secreto,
                                                             gnutls_certificate_verify_function* verificar);
    ~CredencialesTls();
    CredencialesTls(const CredencialesTls&) = delete;
    CredencialesTls& operator=(const CredencialesTls&) = delete;

    gnutls_certificate_credentials_t get() const { return cred_; }
    // PRIORIDAD_TLS, parsed once for every session.
    gnutls_priority_t prioridad() const { return prioridad_; }

private:
    CredencialesTls() = default;
    gnutls_certificate_credentials_t cred_ = nullptr;
    gnutls_priority_t prioridad_ = nullptr;
};

// The Ed25519 key the peer presented in `sesion`.
Resultado<LlavePublica> llave_presentada(gnutls_session_t sesion);

}  // namespace brinvel::nodo

#include "nodo/tls_llaves.hpp"

#include <gnutls/abstract.h>
#include <gnutls/x509.h>
#include <sodium.h>

#include <cstring>

namespace brinvel::nodo {

// One key-exchange group: GnuTLS makes a key share for each kind of group it
// offers, and a P-256 share nobody uses costs the dialling side time in every
// handshake. Both ends are this program, and X25519 is what they agreed on anyway.
const char* const PRIORIDAD_TLS =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CTYPE-ALL:+CTYPE-CLI-RAWPK:+CTYPE-SRV-RAWPK:-GROUP-ALL:+GROUP-X25519:%DISABLE_"
    "TLS13_COMPAT_MODE";

namespace {

Error error_tls(const char* donde, int rv) { return Error(std::string(donde) + ": " + gnutls_strerror(rv)); }

// Frees a GnuTLS object at scope end.
template <class T, void (*Liberar)(T)>
struct Libre {
    T v = nullptr;
    ~Libre() {
        if (v) Liberar(v);
    }
};

void liberar_datum(gnutls_datum_t* d) { gnutls_free(d->data); }

}  // namespace

Resultado<std::shared_ptr<CredencialesTls>> CredencialesTls::crear(const Secreto& secreto,
                                                                   gnutls_certificate_verify_function* verificar) {
    std::shared_ptr<CredencialesTls> c(new CredencialesTls);
    int rv = gnutls_certificate_allocate_credentials(&c->cred_);
    if (rv < 0) return error_tls("credenciales", rv);
    if ((rv = gnutls_priority_init(&c->prioridad_, PRIORIDAD_TLS, nullptr)) < 0) return error_tls("prioridades", rv);
    gnutls_certificate_set_verify_function(c->cred_, verificar);

    LlavePublica publica = llave_de_secreto(secreto);
    Libre<gnutls_privkey_t, gnutls_privkey_deinit> priv;
    Libre<gnutls_pubkey_t, gnutls_pubkey_deinit> pub;
    Libre<gnutls_x509_privkey_t, gnutls_x509_privkey_deinit> xpriv;
    if ((rv = gnutls_privkey_init(&priv.v)) < 0) return error_tls("llave privada", rv);
    // GnuTLS takes the seed as the private scalar and the public key as x.
    gnutls_datum_t x{publica.bytes.data(), 32};
    gnutls_datum_t k{const_cast<uint8_t*>(secreto.data()), 32};
    if ((rv = gnutls_privkey_import_ecc_raw(priv.v, GNUTLS_ECC_CURVE_ED25519, &x, nullptr, &k)) < 0)
        return error_tls("llave privada", rv);
    if ((rv = gnutls_pubkey_init(&pub.v)) < 0 || (rv = gnutls_pubkey_import_privkey(pub.v, priv.v, 0, 0)) < 0)
        return error_tls("llave pública", rv);
    if ((rv = gnutls_privkey_export_x509(priv.v, &xpriv.v)) < 0) return error_tls("llave privada", rv);

    gnutls_datum_t spki{}, pk8{};
    rv = gnutls_pubkey_export2(pub.v, GNUTLS_X509_FMT_DER, &spki);
    if (rv >= 0) rv = gnutls_x509_privkey_export2_pkcs8(xpriv.v, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN, &pk8);
    if (rv >= 0)
        rv =
            gnutls_certificate_set_rawpk_key_mem(c->cred_, &spki, &pk8, GNUTLS_X509_FMT_DER, nullptr, 0, nullptr, 0, 0);
    if (pk8.data) {
        sodium_memzero(pk8.data, pk8.size);
        liberar_datum(&pk8);
    }
    if (spki.data) liberar_datum(&spki);
    if (rv < 0) return error_tls("llave en bruto", rv);
    return c;
}

CredencialesTls::~CredencialesTls() {
    if (cred_) gnutls_certificate_free_credentials(cred_);
    if (prioridad_) gnutls_priority_deinit(prioridad_);
}

Resultado<LlavePublica> llave_presentada(gnutls_session_t sesion) {
    unsigned n = 0;
    const gnutls_datum_t* certs = gnutls_certificate_get_peers(sesion, &n);
    if (!certs || n == 0) return Error("el otro equipo no presentó su llave");
    if (gnutls_certificate_type_get2(sesion, GNUTLS_CTYPE_PEERS) != GNUTLS_CRT_RAWPK)
        return Error("el otro equipo presentó un certificado en lugar de su llave");
    Libre<gnutls_pubkey_t, gnutls_pubkey_deinit> pub;
    int rv = gnutls_pubkey_init(&pub.v);
    if (rv >= 0) rv = gnutls_pubkey_import(pub.v, &certs[0], GNUTLS_X509_FMT_DER);
    gnutls_ecc_curve_t curva = GNUTLS_ECC_CURVE_INVALID;
    gnutls_datum_t x{}, y{};
    if (rv >= 0) rv = gnutls_pubkey_export_ecc_raw2(pub.v, &curva, &x, &y, 0);
    bool ok = rv >= 0 && curva == GNUTLS_ECC_CURVE_ED25519 && x.size == 32;
    LlavePublica l;
    if (ok) std::memcpy(l.bytes.data(), x.data, 32);
    gnutls_free(x.data);
    gnutls_free(y.data);
    if (!ok) return Error("la llave del otro equipo no es Ed25519");
    return l;
}

}  // namespace brinvel::nodo

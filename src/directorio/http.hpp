// A small blocking HTTPS client over libcurl: one handle, verified TLS, a
// total time limit, no redirects.
#pragma once

#include "base/error.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace brinvel {

inline constexpr std::string_view AGENTE_USUARIO = "Brinvel/1.0.3";

// Environment variable naming an extra PEM file of trusted CAs (self-hosted
// servers, tests); the system's store stays trusted as well.
inline constexpr const char* VARIABLE_CA_EXTRA = "BRINVEL_CA_EXTRA";

// Answers larger than this are cut off as failed requests.
inline constexpr size_t MAXIMO_RESPUESTA = 1 << 20;

struct RespuestaHttp {
    long estado = 0;
    std::string cuerpo;
};

class ClienteHttp {
public:
    // A client whose every request ends after `limite` in total.
    static Resultado<ClienteHttp> crear(std::chrono::milliseconds limite);

    ClienteHttp(ClienteHttp&& o) noexcept;
    ClienteHttp& operator=(ClienteHttp&& o) noexcept;
    ~ClienteHttp();

    // Any status is an answer; an error means no answer at all.
    Resultado<RespuestaHttp> get(const std::string& url);
    Resultado<RespuestaHttp> post_json(const std::string& url, const std::string& cuerpo);

private:
    explicit ClienteHttp(void* h) : h_(h) {}
    Resultado<RespuestaHttp> realizar();

    void* h_ = nullptr;  // CURL*
};

// The standard reason phrase of an HTTP status, "<unknown status code>" when
// it has none.
std::string_view frase_de_estado(long estado);

}  // namespace brinvel

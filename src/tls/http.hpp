// A small blocking HTTPS client over libcurl: one handle, verified TLS, a
// total time limit, no redirects.
#pragma once

#include "base/error.hpp"
#include "tls/confianza.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinvel {

inline constexpr std::string_view AGENTE_USUARIO = "Brinvel/1.0.3";

// Answers larger than this are cut off as failed requests.
inline constexpr size_t MAXIMO_RESPUESTA = 1 << 20;

struct RespuestaHttp {
    long estado = 0;
    std::string cuerpo;
};

// The system's bundle of trusted CAs (one PEM file), where this system keeps
// it; nothing when none of the usual places has one.
std::optional<std::filesystem::path> confianza_del_sistema();

struct OpcionesHttp {
    std::chrono::milliseconds limite{0};  // total per request
    // Servers are verified against the system's store and, when given, the
    // CAs of this PEM file too.
    std::optional<std::string> ca_extra = ca_extra_http();
    // The system's store as one PEM bundle; when absent, libcurl's own
    // default (a CA folder, read whole for every connection).
    std::optional<std::filesystem::path> confianza_sistema = confianza_del_sistema();
    bool solo_https = false;  // refuse http:// (secrets travel in the headers)
    size_t maximo_respuesta = MAXIMO_RESPUESTA;
    // Set from any thread to end the request in progress within about a second.
    std::shared_ptr<std::atomic<bool>> cancelado;
};

class ClienteHttp {
public:
    // A client whose every request ends after `limite` in total.
    static Resultado<ClienteHttp> crear(std::chrono::milliseconds limite);
    static Resultado<ClienteHttp> crear(const OpcionesHttp& opciones);

    ClienteHttp(ClienteHttp&& o) noexcept;
    ClienteHttp& operator=(ClienteHttp&& o) noexcept;
    ~ClienteHttp();

    // Any status is an answer; an error means no answer at all.
    // `cabeceras` are whole "Name: value" lines, sent as given: never put
    // outside text in them unchecked.
    Resultado<RespuestaHttp> get(const std::string& url, const std::vector<std::string>& cabeceras = {});
    Resultado<RespuestaHttp> post_json(const std::string& url, const std::string& cuerpo,
                                       const std::vector<std::string>& cabeceras = {});

private:
    explicit ClienteHttp(void* h) : h_(h) {}
    Resultado<RespuestaHttp> realizar();

    void* h_ = nullptr;  // CURL*
    size_t maximo_ = MAXIMO_RESPUESTA;
    std::shared_ptr<std::atomic<bool>> cancelado_;
};

// The standard reason phrase of an HTTP status, "<unknown status code>" when
// it has none.
std::string_view frase_de_estado(long estado);

}  // namespace brinvel

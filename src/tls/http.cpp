#include "tls/http.hpp"

#include "base/archivo.hpp"

#include <curl/curl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

namespace brinvel {

namespace {

struct Recepcion {
    std::string cuerpo;
    size_t maximo = MAXIMO_RESPUESTA;
    bool excedida = false;
};

size_t al_recibir(char* datos, size_t tam, size_t n, void* usuario) {
    auto* r = static_cast<Recepcion*>(usuario);
    size_t total = tam * n;
    if (r->cuerpo.size() + total > r->maximo) {
        r->excedida = true;
        return 0;  // ends the transfer with a write error
    }
    r->cuerpo.append(datos, total);
    return total;
}

CURL* manejador(void* h) { return static_cast<CURL*>(h); }

// What every client of the process shares: resolved names, TLS sessions and
// open connections. A new client then reuses a live connection instead of a
// new handshake, and with GnuTLS every handshake reloads the whole trust store
// (hundreds of files, most of a lookup's time).
class Compartido {
public:
    // Never freed: handles may still be cleaned up while the process exits.
    static Compartido& del_proceso() {
        static Compartido* c = new Compartido;
        return *c;
    }
    CURLSH* manejador() const { return sh_; }

private:
    Compartido() {
        sh_ = curl_share_init();
        if (!sh_) return;
        curl_share_setopt(sh_, CURLSHOPT_LOCKFUNC, &bloquear);
        curl_share_setopt(sh_, CURLSHOPT_UNLOCKFUNC, &desbloquear);
        curl_share_setopt(sh_, CURLSHOPT_USERDATA, this);
        for (auto d : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_CONNECT})
            if (curl_share_setopt(sh_, CURLSHOPT_SHARE, d) != CURLSHE_OK) {
                // Without one of them the handles still work, each on its own.
                curl_share_cleanup(sh_);
                sh_ = nullptr;
                return;
            }
    }
    static std::mutex& cerrojo(Compartido* c, curl_lock_data d) {
        return c->cerrojos_[static_cast<size_t>(d) % c->cerrojos_.size()];
    }
    static void bloquear(CURL*, curl_lock_data d, curl_lock_access, void* u) {
        cerrojo(static_cast<Compartido*>(u), d).lock();
    }
    static void desbloquear(CURL*, curl_lock_data d, void* u) { cerrojo(static_cast<Compartido*>(u), d).unlock(); }

    CURLSH* sh_ = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> cerrojos_;
};

// Where systems keep their bundle of trusted CAs: Debian and its kin, Fedora
// and its kin, openSUSE, Alpine.
constexpr std::array<const char*, 4> PAQUETES_DEL_SISTEMA = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/ssl/cert.pem",
};

// A file as it is now: changed content gives another text.
std::optional<std::string> huella(const std::string& ruta) {
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return ruta + "|" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "|" + std::to_string(st.st_size) +
           "|" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// The system's bundle and the extra CAs joined in one file in memory. With
// GnuTLS, libcurl reads its trust anew for every connection: a CA folder is
// one file per certificate (hundreds), and naming the extra file alone leaves
// libcurl's default folder in use next to it. One bundle is read in a
// fraction of that, and it is joined once per process, not per connection.
// Each joined file stays open for the life of the process: libcurl tells
// its connections' trust apart by the file's name, which must not come back
// for other contents.
struct ConfianzaUnida {
    int fd = -1;
    std::string ruta;  // the memory file, by a path libcurl can open
};

// Joined files kept at most (one more each time either input changes).
constexpr size_t MAXIMO_CONFIANZAS = 16;

const ConfianzaUnida* unir_confianza(const std::filesystem::path& sistema, const std::string& extra) {
    static std::mutex m;
    static std::map<std::string, ConfianzaUnida> hechas;
    auto h1 = huella(sistema.string());
    auto h2 = huella(extra);
    if (!h1 || !h2) return nullptr;
    const std::string clave = *h1 + "\n" + *h2;
    std::lock_guard l(m);
    if (auto i = hechas.find(clave); i != hechas.end()) return &i->second;
    if (hechas.size() >= MAXIMO_CONFIANZAS) return nullptr;
    auto a = leer_archivo(sistema);
    auto b = leer_archivo(extra);
    if (!a || !b) return nullptr;
    const int fd = ::memfd_create("brinvel-confianza", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    std::string todo = std::move(*a);
    todo += "\n";
    todo += *b;
    for (std::string_view resto = todo; !resto.empty();) {
        const ssize_t n = ::write(fd, resto.data(), resto.size());
        if (n <= 0) {
            ::close(fd);
            return nullptr;
        }
        resto.remove_prefix(static_cast<size_t>(n));
    }
    ConfianzaUnida u{fd, "/proc/self/fd/" + std::to_string(fd)};
    if (::access(u.ruta.c_str(), R_OK) != 0) {  // no /proc here
        ::close(fd);
        return nullptr;
    }
    return &hechas.emplace(clave, std::move(u)).first->second;
}

// libcurl calls this at least about once a second, also while waiting.
int al_progresar(void* usuario, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* cancelado = static_cast<std::atomic<bool>*>(usuario);
    return cancelado->load() ? 1 : 0;
}

// Custom header lines plus the ones every request carries.
curl_slist* lista_cabeceras(const std::vector<std::string>& cabeceras, bool json) {
    curl_slist* l = nullptr;
    auto agregar = [&](const char* linea) {
        curl_slist* n = curl_slist_append(l, linea);
        if (!n) {
            curl_slist_free_all(l);
            l = nullptr;
            return false;
        }
        l = n;
        return true;
    };
    if (json) {
        // Without this, bodies over 1 MiB wait a second for a "100 Continue".
        if (!agregar("Content-Type: application/json") || !agregar("Expect:")) return nullptr;
    }
    for (const auto& c : cabeceras)
        if (!agregar(c.c_str())) return nullptr;
    return l;
}

}  // namespace

std::optional<std::filesystem::path> confianza_del_sistema() {
    for (const char* p : PAQUETES_DEL_SISTEMA)
        if (huella(p)) return std::filesystem::path(p);
    return std::nullopt;
}

Resultado<ClienteHttp> ClienteHttp::crear(std::chrono::milliseconds limite) {
    OpcionesHttp o;
    o.limite = limite;
    return crear(o);
}

Resultado<ClienteHttp> ClienteHttp::crear(const OpcionesHttp& opciones) {
    const auto limite = opciones.limite;
    static std::once_flag iniciado;
    std::call_once(iniciado, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    CURL* h = curl_easy_init();
    if (!h) return Error("no se pudo crear el cliente HTTP");
    ClienteHttp c(h);
    bool bien = true;
    auto poner = [&](CURLcode r) { bien = bien && r == CURLE_OK; };
    poner(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    if (CURLSH* sh = Compartido::del_proceso().manejador()) poner(curl_easy_setopt(h, CURLOPT_SHARE, sh));
    poner(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limite.count())));
    poner(curl_easy_setopt(h, CURLOPT_USERAGENT, std::string(AGENTE_USUARIO).c_str()));
    poner(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
    poner(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, opciones.solo_https ? "https" : "http,https"));
    poner(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    poner(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
    const auto& extra = opciones.ca_extra;
    const auto& sistema = opciones.confianza_sistema;
    const ConfianzaUnida* unida = extra && sistema ? unir_confianza(*sistema, *extra) : nullptr;
    if (unida) {
        poner(curl_easy_setopt(h, CURLOPT_CAINFO, unida->ruta.c_str()));
        poner(curl_easy_setopt(h, CURLOPT_CAPATH, nullptr));
    } else if (extra) {
        // Setting a CA file would replace the built-in store, so name the
        // system's CA folder explicitly next to it. (An extra file that
        // cannot be read fails every request, as it should.)
        poner(curl_easy_setopt(h, CURLOPT_CAINFO, extra->c_str()));
        const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
        poner(curl_easy_setopt(h, CURLOPT_CAPATH, v->capath ? v->capath : "/etc/ssl/certs"));
    } else if (sistema) {
        poner(curl_easy_setopt(h, CURLOPT_CAINFO, sistema->c_str()));
        poner(curl_easy_setopt(h, CURLOPT_CAPATH, nullptr));
    }
    poner(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &al_recibir));
    c.maximo_ = opciones.maximo_respuesta;
    if (opciones.cancelado) {
        c.cancelado_ = opciones.cancelado;
        poner(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &al_progresar));
        poner(curl_easy_setopt(h, CURLOPT_XFERINFODATA, c.cancelado_.get()));
        poner(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
    }
    if (!bien) return Error("no se pudo configurar el cliente HTTP");
    return c;
}

ClienteHttp::ClienteHttp(ClienteHttp&& o) noexcept
    : h_(std::exchange(o.h_, nullptr)), maximo_(o.maximo_), cancelado_(std::move(o.cancelado_)) {}

ClienteHttp& ClienteHttp::operator=(ClienteHttp&& o) noexcept {
    if (this != &o) {
        if (h_) curl_easy_cleanup(manejador(h_));
        h_ = std::exchange(o.h_, nullptr);
        maximo_ = o.maximo_;
        cancelado_ = std::move(o.cancelado_);  // the handle keeps pointing at the same flag
    }
    return *this;
}

ClienteHttp::~ClienteHttp() {
    if (h_) curl_easy_cleanup(manejador(h_));
}

Resultado<RespuestaHttp> ClienteHttp::get(const std::string& url, const std::vector<std::string>& extra) {
    CURL* h = manejador(h_);
    curl_slist* cabeceras = nullptr;
    if (!extra.empty()) {
        cabeceras = lista_cabeceras(extra, false);
        if (!cabeceras) return Error("sin memoria para la petición");
    }
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabeceras);
    auto r = realizar();
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(cabeceras);
    return r;
}

Resultado<RespuestaHttp> ClienteHttp::post_json(const std::string& url, const std::string& cuerpo,
                                                const std::vector<std::string>& extra) {
    CURL* h = manejador(h_);
    curl_slist* cabeceras = lista_cabeceras(extra, true);
    if (!cabeceras) return Error("sin memoria para la petición");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(cuerpo.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, cuerpo.data());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabeceras);
    auto r = realizar();
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
    curl_slist_free_all(cabeceras);
    return r;
}

Resultado<RespuestaHttp> ClienteHttp::realizar() {
    CURL* h = manejador(h_);
    Recepcion rec;
    rec.maximo = maximo_;
    char detalle[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &rec);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detalle);
    CURLcode r = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    if (r != CURLE_OK) {
        if (rec.excedida) return Error("la respuesta es demasiado grande");
        if (r == CURLE_ABORTED_BY_CALLBACK) return Error("petición cancelada");
        return Error(detalle[0] ? detalle : curl_easy_strerror(r));
    }
    RespuestaHttp resp;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resp.estado);
    resp.cuerpo = std::move(rec.cuerpo);
    return resp;
}

std::string_view frase_de_estado(long estado) {
    switch (estado) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 102:
            return "Processing";
        case 103:
            return "Early Hints";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non-Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 207:
            return "Multi-Status";
        case 208:
            return "Already Reported";
        case 226:
            return "IM Used";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 425:
            return "Too Early";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            return "<unknown status code>";
    }
}

}  // namespace brinvel

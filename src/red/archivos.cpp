#include "red/archivos.hpp"

#include "asincronia/bloqueante.hpp"
#include "asincronia/cola.hpp"
#include "asincronia/runtime.hpp"
#include "asincronia/tarea.hpp"
#include "base/archivo.hpp"
#include "base/carpeta.hpp"
#include "base/descriptor.hpp"
#include "base/texto.hpp"
#include "base/utf8.hpp"
#include "proto/marco.hpp"
#include "proto/mensaje.hpp"

#include <boost/asio/this_coro.hpp>

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brinvel {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

namespace {

std::atomic<uint64_t> SIGUIENTE_ENTRADA{1};

// Tasks run on a runtime's workers, which know their runtime.
PoolBloqueante& pool() {
    if (Runtime* r = Runtime::actual()) return r->bloqueante();
    static PoolBloqueante respaldo;
    return respaldo;
}

// Drops the oldest finished entries beyond the bound; running ones stay.
void podar_terminadas(std::vector<Transferencia>& lista) {
    size_t terminadas = std::count_if(lista.begin(), lista.end(), [](const Transferencia& t) { return t.terminado; });
    if (terminadas <= MAX_ENTRADAS_TERMINADAS) return;
    size_t sobran = terminadas - MAX_ENTRADAS_TERMINADAS;
    std::erase_if(lista, [&](const Transferencia& t) {
        if (sobran == 0 || !t.terminado) return false;
        --sobran;
        return true;
    });
}

uint64_t agregar_entrada(const Compartido& c, Transferencia t) {
    t.id = SIGUIENTE_ENTRADA.fetch_add(1);
    uint64_t id = t.id;
    modificar(c, [&](Estado& e) {
        e.transferencias.push_back(std::move(t));
        podar_terminadas(e.transferencias);
    });
    return id;
}

// Changes this task's own entry: the list may have dropped others meanwhile.
template <class F>
void cambiar_entrada(const Compartido& c, uint64_t id, F&& f) {
    modificar(c, [&](Estado& e) {
        for (auto& t : e.transferencias)
            if (t.id == id) {
                f(t);
                return;
            }
    });
}

void terminar_entrada(const Compartido& c, uint64_t id, const Resultado<void>& r) {
    modificar(c, [&](Estado& e) {
        for (auto& t : e.transferencias)
            if (t.id == id) {
                t.terminado = true;
                if (!r) t.error = r.error().mostrar();
            }
        podar_terminadas(e.transferencias);
    });
}

// Refreshes `hecho` when more than the interval passed since the last time.
struct Progreso {
    const Compartido& c;
    uint64_t id;
    Reloj::time_point ultimo = Reloj::now();
    void avanzar(uint64_t hecho) {
        auto ahora = Reloj::now();
        if (ahora - ultimo <= INTERVALO_PROGRESO) return;
        cambiar_entrada(c, id, [&](Transferencia& t) { t.hecho = hecho; });
        ultimo = ahora;
    }
};

Error error_sistema(int numero, std::string que) { return error_del_sistema(numero).contexto(std::move(que)); }

// Reads up to `destino.size()` bytes, fewer only at the end of the file.
Resultado<size_t> leer_trozo(int fd, std::span<uint8_t> destino) {
    size_t hecho = 0;
    while (hecho < destino.size()) {
        ssize_t n = ::read(fd, destino.data() + hecho, destino.size() - hecho);
        if (n < 0) {
            if (errno == EINTR) continue;
            return error_sistema(errno, "no se pudo leer el archivo");
        }
        if (n == 0) break;
        hecho += static_cast<size_t>(n);
    }
    return hecho;
}

Resultado<void> escribir_trozo(int fd, std::span<const uint8_t> datos) {
    while (!datos.empty()) {
        ssize_t n = ::write(fd, datos.data(), datos.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return error_sistema(errno, "no se pudo escribir el archivo");
        }
        if (n == 0) return Error("no se pudo escribir el archivo");
        datos = datos.subspan(static_cast<size_t>(n));
    }
    return {};
}

asio::awaitable<Resultado<void>> enviar_contenido(nodo::Conexion& conexion, const fs::path& ruta,
                                                  const std::string& nombre, uint64_t tamano, Progreso& progreso) {
    auto abrir = [ruta] {
        Descriptor fd(::open(ruta.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) return Resultado<Descriptor>(error_sistema(errno, "no se pudo abrir el archivo"));
        return Resultado<Descriptor>(std::move(fd));
    };
    auto fd = co_await ejecutar_bloqueante(pool(), std::move(abrir));
    if (!fd) co_return fd.error();

    auto abierto = co_await conexion.abrir_uni();
    if (!abierto) co_return abierto.error().contexto("no se pudo abrir el flujo");
    nodo::FlujoEnvio& flujo = **abierto;
    const uint8_t tipo = FLUJO_ARCHIVO;
    if (auto r = co_await flujo.escribir_todo({&tipo, 1}); !r) co_return r.error();
    EncabezadoArchivo encabezado{nombre, tamano};
    if (auto r = co_await escribir_mensaje(flujo, encabezado); !r) co_return r.error();

    auto buffer = std::make_shared<std::vector<uint8_t>>(TAM_TROZO);
    int descriptor = fd->get();
    uint64_t enviados = 0;
    for (;;) {
        auto leer = [descriptor, buffer] { return leer_trozo(descriptor, *buffer); };
        auto n = co_await ejecutar_bloqueante(pool(), std::move(leer));
        if (!n) co_return n.error();
        if (*n == 0) break;
        if (auto r = co_await flujo.escribir_todo(std::span(buffer->data(), *n)); !r) co_return r.error();
        enviados += *n;
        progreso.avanzar(enviados);
    }
    if (enviados != tamano) co_return Error("el archivo cambió mientras se enviaba");
    if (auto r = co_await flujo.terminar(); !r) co_return r.error();
    // A stream stopped or a connection lost before the peer took every byte is
    // a failed transfer, not a sent file.
    if (auto r = co_await flujo.esperar_recibido(); !r)
        co_return r.error().contexto("el otro equipo no recibió el archivo completo");
    cambiar_entrada(progreso.c, progreso.id, [&](Transferencia& t) { t.hecho = enviados; });
    co_return Resultado<void>{};
}

// The folder's contents as seen by lstat: a link counts as taken, dangling or
// not. A name that cannot be checked counts as free: creating it then fails
// with the real cause instead of the counter running on.
bool ocupado(int carpeta, const std::string& nombre) {
    struct stat st;
    return ::fstatat(carpeta, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string con_contador(const std::string& nombre, uint64_t n) {
    if (n == 1) return nombre;
    size_t punto = nombre.rfind('.');
    if (punto == std::string::npos || punto == 0) punto = nombre.size();
    return nombre.substr(0, punto) + " (" + std::to_string(n) + ")" + nombre.substr(punto);
}

std::string parcial_de(const std::string& nombre) { return std::string(PREFIJO_PARCIAL) + nombre; }

// The names in a folder, read once.
std::vector<std::string> nombres_en(int carpeta) {
    std::vector<std::string> nombres;
    int copia = ::fcntl(carpeta, F_DUPFD_CLOEXEC, 0);
    if (copia < 0) return nombres;
    DIR* d = ::fdopendir(copia);
    if (!d) {
        ::close(copia);
        return nombres;
    }
    ::rewinddir(d);
    while (const dirent* e = ::readdir(d)) nombres.emplace_back(e->d_name);
    ::closedir(d);
    return nombres;
}

// The counter `nombre` carries for `limpio` (1 for the name itself), read
// from a file's name or its partial file's; 0 when it is not one of them.
uint64_t contador_de(std::string_view nombre, std::string_view limpio) {
    if (nombre.starts_with(PREFIJO_PARCIAL)) nombre.remove_prefix(PREFIJO_PARCIAL.size());
    if (nombre == limpio) return 1;
    size_t punto = limpio.rfind('.');
    if (punto == std::string_view::npos || punto == 0) punto = limpio.size();
    const std::string_view tronco = limpio.substr(0, punto), extension = limpio.substr(punto);
    if (nombre.size() < tronco.size() + extension.size() + 4 || !nombre.starts_with(tronco) ||
        !nombre.ends_with(extension))
        return 0;
    std::string_view medio = nombre.substr(tronco.size(), nombre.size() - tronco.size() - extension.size());
    if (!medio.starts_with(" (") || !medio.ends_with(")")) return 0;
    medio = medio.substr(2, medio.size() - 3);
    if (medio.empty() || medio.size() > 6 || medio[0] == '0') return 0;
    uint64_t n = 0;
    for (char c : medio) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + uint64_t(c - '0');
    }
    return n <= MAX_INTENTOS_NOMBRE ? n : 0;
}

// The first counter for `limpio` that no file and no partial file of the
// folder takes, from the plain name on, skipping `tambien`; 0 when none is
// left. One pass over the folder, however many files of the name it holds.
uint64_t primer_contador_libre(int carpeta, const std::string& limpio, uint64_t tambien = 0) {
    std::vector<bool> tomados(MAX_INTENTOS_NOMBRE + 1, false);
    tomados[0] = true;
    if (tambien <= MAX_INTENTOS_NOMBRE) tomados[tambien] = true;
    for (const auto& n : nombres_en(carpeta)) tomados[contador_de(n, limpio)] = true;
    for (uint64_t n = 1; n <= MAX_INTENTOS_NOMBRE; ++n)
        if (!tomados[n] && !ocupado(carpeta, con_contador(limpio, n)) &&
            !ocupado(carpeta, parcial_de(con_contador(limpio, n))))
            return n;
    return 0;
}

struct Destino {
    Descriptor carpeta;
    std::string nombre;   // chosen, with its counter
    std::string parcial;  // where the bytes go until the file is complete
    uint64_t contador = 0;
};

Resultado<Destino> preparar_destino(const fs::path& carpeta) {
    std::error_code e;
    fs::create_directories(carpeta, e);
    Destino d;
    d.carpeta = Descriptor(::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!d.carpeta) return error_sistema(errno, "no se pudo crear la carpeta de recibidos");
    return d;
}

// Creates the partial file of the first free name. Created only where
// nothing exists and never through a link, it holds its name against other
// receptions until the rename; its lock tells the clean-up at start that it
// is still being written.
Resultado<Descriptor> crear_parcial(Destino& d, const std::string& limpio) {
    for (uint64_t salvo = 0;;) {
        d.contador = primer_contador_libre(d.carpeta.get(), limpio, salvo);
        if (d.contador == 0) return Error("no quedan nombres libres para el archivo");
        d.nombre = con_contador(limpio, d.contador);
        d.parcial = parcial_de(d.nombre);
        int fd =
            ::openat(d.carpeta.get(), d.parcial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX | LOCK_NB);
            return Descriptor(fd);
        }
        if (errno != EEXIST) return error_sistema(errno, "no se pudo crear el archivo");
        salvo = d.contador;  // taken since the folder was read
    }
}

// Gives the complete file its name, never replacing what appeared there
// meanwhile: then it takes the next free name.
Resultado<void> dar_nombre(Destino& d, const std::string& limpio) {
    const int c = d.carpeta.get();
    for (;;) {
        if (::renameat2(c, d.parcial.c_str(), c, d.nombre.c_str(), RENAME_NOREPLACE) == 0) return {};
        int fallo = errno;
        if (fallo == EINVAL || fallo == ENOSYS) {
            // A file system without that rename: a hard link cannot replace either.
            if (::linkat(c, d.parcial.c_str(), c, d.nombre.c_str(), 0) == 0) {
                ::unlinkat(c, d.parcial.c_str(), 0);
                return {};
            }
            fallo = errno;
            if (fallo != EEXIST && !ocupado(c, d.nombre)) {
                // Nor links: the last resort checks first.
                if (::renameat(c, d.parcial.c_str(), c, d.nombre.c_str()) == 0) return {};
                fallo = errno;
            }
        }
        if (fallo != EEXIST) return error_sistema(fallo, "no se pudo guardar el archivo");
        d.contador = primer_contador_libre(c, limpio, d.contador);
        if (d.contador == 0) return Error("no quedan nombres libres para el archivo");
        d.nombre = con_contador(limpio, d.contador);
    }
}

// Reads until `destino` is full or the stream ends; 0 only at the end.
asio::awaitable<Resultado<size_t>> llenar(nodo::FlujoRecepcion& flujo, std::span<uint8_t> destino) {
    size_t hecho = 0;
    while (hecho < destino.size()) {
        auto n = co_await flujo.leer_algo(destino.subspan(hecho));
        if (!n) co_return n.error();
        if (*n == 0) break;
        hecho += *n;
    }
    co_return hecho;
}

asio::awaitable<Resultado<void>> recibir_contenido(nodo::FlujoRecepcion& flujo, int fd, uint64_t tamano,
                                                   Progreso& progreso) {
    auto buffer = std::make_shared<std::vector<uint8_t>>(TAM_TROZO);
    uint64_t recibidos = 0;
    for (;;) {
        // One write per full buffer rather than per packet.
        auto n = co_await llenar(flujo, *buffer);
        if (!n) co_return n.error();
        if (*n == 0) break;
        recibidos += *n;
        if (recibidos > tamano) co_return Error("llegaron más datos de los anunciados");
        auto escribir = [fd, buffer, largo = *n] { return escribir_trozo(fd, std::span(buffer->data(), largo)); };
        if (auto r = co_await ejecutar_bloqueante(pool(), std::move(escribir)); !r) co_return r.error();
        progreso.avanzar(recibidos);
        if (*n < buffer->size()) break;  // the stream ended inside this buffer
    }
    if (recibidos != tamano) co_return Error("transferencia incompleta");
    cambiar_entrada(progreso.c, progreso.id, [&](Transferencia& t) { t.hecho = tamano; });
    co_return Resultado<void>{};
}

bool es_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Embeddings, overrides and isolates reorder what is shown: "a\u202Efdp.sh"
// would show as "ahs.pdf".
bool es_bidireccional(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// Invisible: "a\u200Bb" shows as "ab" beside a real "ab".
bool es_ancho_cero(char32_t c) { return (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF; }

bool es_prohibido(char32_t c) {
    return c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' || c == '|' || c == '?' || c == '*';
}

std::string_view sin_puntos(std::string_view t) {
    while (!t.empty() && t.front() == '.') t.remove_prefix(1);
    while (!t.empty() && t.back() == '.') t.remove_suffix(1);
    return t;
}

bool es_reservado(std::string_view nombre) {
    std::string base(nombre.substr(0, nombre.find('.')));
    for (auto& ch : base)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (es_nombre_reservado(base)) return true;
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '0' && base[3] <= '9';
}

// The longest prefix of `t` of at most `maximo` bytes that ends on a character boundary.
std::string_view cortar_bytes(std::string_view t, size_t maximo) {
    if (t.size() <= maximo) return t;
    size_t n = maximo;
    while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
    return t.substr(0, n);
}

}  // namespace

bool es_nombre_reservado(std::string_view nombre) {
    return nombre == "CON" || nombre == "PRN" || nombre == "AUX" || nombre == "NUL";
}

std::string limpiar_nombre(std::string_view entrada) {
    std::string valido = reparar_utf8(entrada);
    std::string_view nombre = valido;
    if (auto barra = nombre.find_last_of("/\\"); barra != std::string_view::npos) nombre.remove_prefix(barra + 1);

    std::string limpio;
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(nombre.data()), nombre.size());
    while (!bytes.empty()) {
        char32_t c;
        size_t n = primer_caracter(bytes, c);
        if (es_control(c) || es_bidireccional(c) || es_ancho_cero(c) || es_prohibido(c))
            limpio += '_';
        else
            limpio.append(reinterpret_cast<const char*>(bytes.data()), n);
        bytes = bytes.subspan(n);
    }
    // Blanks and dots in any mix go, so that " . . " is no name either.
    std::string_view recortado = limpio;
    for (std::string_view previo; previo != recortado;) {
        previo = recortado;
        recortado = sin_puntos(recortar(recortado));
    }
    if (recortado.empty()) return "archivo";
    std::string final(recortado);
    if (es_reservado(final)) final.insert(0, "_");
    return std::string(cortar_bytes(primeros_caracteres(final, MAX_CARACTERES_NOMBRE), MAX_BYTES_NOMBRE));
}

std::string nombre_para_enviar(const fs::path& ruta) {
    auto ultimo = ruta.filename();
    if (ultimo.empty() || ultimo == "." || ultimo == "..") return "archivo";
    return reparar_utf8(std::string_view(ultimo.native()));
}

void recoger_recepciones_interrumpidas(const fs::path& carpeta, const Compartido& c) {
    Descriptor dir(::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return;
    for (const auto& nombre : nombres_en(dir.get())) {
        if (!nombre.starts_with(PREFIJO_PARCIAL)) continue;
        Descriptor f(::openat(dir.get(), nombre.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st;
        if (!f || ::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::flock(f.get(), LOCK_EX | LOCK_NB) != 0) continue;  // still being received
        if (::unlinkat(dir.get(), nombre.c_str(), 0) != 0) continue;
        Transferencia t;
        t.nombre = nombre.substr(PREFIJO_PARCIAL.size());
        t.ruta = carpeta / t.nombre;
        t.error = std::string(ERROR_INTERRUMPIDA);
        t.tamano = t.hecho = static_cast<uint64_t>(st.st_size);
        t.recibido = true;
        t.terminado = true;
        agregar_entrada(c, std::move(t));
    }
}

fs::path carpeta_recibidos_de(const char* descargas, const std::optional<fs::path>& personal,
                              const fs::path& temporal) {
    if (descargas && *descargas) return fs::path(descargas) / "Brinvel";
    if (personal) return *personal / "Downloads" / "Brinvel";
    return temporal / "Brinvel";
}

fs::path carpeta_recibidos() {
    return carpeta_recibidos_de(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), carpeta_personal(),
                                carpeta_temporal());
}

asio::awaitable<void> enviar_archivo(std::shared_ptr<nodo::Conexion> conexion, fs::path ruta, Compartido c) {
    std::string nombre = nombre_para_enviar(ruta);
    auto medir = [ruta] {
        std::error_code e;
        auto t = fs::file_size(ruta, e);
        return e ? uint64_t{0} : static_cast<uint64_t>(t);
    };
    uint64_t tamano = co_await ejecutar_bloqueante(pool(), std::move(medir));
    Transferencia t;
    t.nombre = nombre;
    t.ruta = ruta;
    t.tamano = tamano;
    uint64_t id = agregar_entrada(c, std::move(t));
    Progreso progreso{c, id};
    auto r = co_await enviar_contenido(*conexion, ruta, nombre, tamano, progreso);
    terminar_entrada(c, id, r);
}

asio::awaitable<Resultado<void>> recibir_archivo(nodo::Recepcion flujo, Compartido c) {
    auto encabezado = co_await leer_mensaje<EncabezadoArchivo>(*flujo, MAX_ENCABEZADO_ARCHIVO);
    if (!encabezado) co_return encabezado.error();
    std::string limpio = limpiar_nombre(encabezado->nombre);
    fs::path carpeta = carpeta_recibidos();
    auto preparar = [carpeta] { return preparar_destino(carpeta); };
    auto destino = co_await ejecutar_bloqueante(pool(), std::move(preparar));
    if (!destino) co_return destino.error();
    auto d = std::make_shared<Destino>(std::move(*destino));

    Transferencia t;
    t.nombre = limpio;
    t.ruta = carpeta / limpio;
    t.tamano = encabezado->tamano;
    t.recibido = true;
    uint64_t id = agregar_entrada(c, std::move(t));

    auto crear = [d, limpio] { return crear_parcial(*d, limpio); };
    auto archivo = co_await ejecutar_bloqueante(pool(), std::move(crear));
    Resultado<void> r;
    if (!archivo) {
        r = archivo.error();
    } else {
        cambiar_entrada(c, id, [&](Transferencia& e) { e.ruta = carpeta / d->nombre; });
        Progreso progreso{c, id};
        r = co_await recibir_contenido(*flujo, archivo->get(), encabezado->tamano, progreso);
        bool con_nombre = false;
        if (r) {
            // Named while its lock is held, so the clean-up at start never takes it.
            auto nombrar = [d, limpio] { return dar_nombre(*d, limpio); };
            r = co_await ejecutar_bloqueante(pool(), std::move(nombrar));
            con_nombre = bool(r);
            if (r) cambiar_entrada(c, id, [&](Transferencia& e) { e.ruta = carpeta / d->nombre; });
        }
        // Every write has returned; a file system that reports late does so here.
        if (archivo->cerrar() != 0 && errno != EINTR && r) r = error_sistema(errno, "no se pudo escribir el archivo");
        if (!r) {
            // Only the file this task created goes.
            auto borrar = [d, con_nombre] {
                ::unlinkat(d->carpeta.get(), (con_nombre ? d->nombre : d->parcial).c_str(), 0);
            };
            co_await ejecutar_bloqueante(pool(), std::move(borrar));
        }
    }
    terminar_entrada(c, id, r);
    if (r) avisar(c, "Archivo recibido: " + limpio, true);
    co_return r;
}

namespace {

// A place among the receptions a session runs at once, given back when the
// reception ends.
class Plaza {
public:
    explicit Plaza(EmisorCola<char> vuelta) : vuelta_(std::move(vuelta)) {}
    Plaza(Plaza&&) noexcept = default;
    ~Plaza() { vuelta_.enviar(0); }

private:
    EmisorCola<char> vuelta_;
};

asio::awaitable<void> recibir_flujo(nodo::Recepcion flujo, Compartido c, [[maybe_unused]] Plaza plaza) {
    uint8_t tipo = 0;
    if (!co_await flujo->leer_exacto({&tipo, 1})) co_return;
    if (tipo != FLUJO_ARCHIVO) co_return;  // dropped unread
    co_await recibir_archivo(std::move(flujo), std::move(c));
}

}  // namespace

asio::awaitable<void> aceptar_archivos(std::shared_ptr<nodo::Conexion> conexion, bool archivos, Compartido c) {
    auto ejecutor = co_await asio::this_coro::executor;
    auto [vuelta, libres] = cola<char>();
    for (size_t i = 0; i < MAX_RECEPCIONES_A_LA_VEZ; ++i) vuelta.enviar(0);
    for (;;) {
        // The next stream is taken only with a place free: the peer's further
        // offers wait in its own flow control.
        if (archivos && !co_await libres.recibir()) co_return;
        auto flujo = co_await conexion->aceptar_uni();
        if (!flujo) co_return;
        if (!archivos) {
            (*flujo)->detener(0);
            continue;
        }
        // Its own task from the kind byte on: a silent stream holds back no other.
        lanzar(ejecutor, recibir_flujo(std::move(*flujo), c, Plaza(vuelta)));
    }
}

}  // namespace brinvel

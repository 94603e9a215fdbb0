#include "almacen.hpp"

#include "base/sistema.hpp"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

namespace brinvel::directorio {

namespace {

// SQLite's reason in Spanish, with the system's when it has one.
Error error_sqlite(sqlite3* db, int r) {
    const int sistema = db ? sqlite3_system_errno(db) : 0;
    const std::string causa = sistema != 0 ? ": " + texto_del_sistema(sistema) : "";
    switch (r & 0xff) {
        case SQLITE_CANTOPEN:
            return Error("no se puede abrir ni crear el archivo" + causa +
                         "; el servidor necesita escribir en el archivo y en su carpeta");
        case SQLITE_PERM:
        case SQLITE_READONLY:
            return Error("sin permiso de escritura" + causa +
                         "; el servidor necesita escribir en el archivo y en su carpeta");
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return Error("el archivo no es una base SQLite o está dañado");
        case SQLITE_FULL:
            return Error("no queda espacio en el disco");
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return Error("otro proceso tiene la base bloqueada");
        case SQLITE_NOMEM:
            return Error("sin memoria");
        default:
            return Error(std::string(db ? sqlite3_errmsg(db) : sqlite3_errstr(r)) + causa);
    }
}

// One prepared statement, finalised on every way out.
class Sentencia {
public:
    Sentencia(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK) s_ = nullptr;
    }
    ~Sentencia() { sqlite3_finalize(s_); }
    Sentencia(const Sentencia&) = delete;
    Sentencia& operator=(const Sentencia&) = delete;

    bool valida() const { return s_ != nullptr; }
    void texto(int i, const std::string& v) {
        sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void entero(int i, int64_t v) { sqlite3_bind_int64(s_, i, v); }
    int paso() { return sqlite3_step(s_); }
    std::string columna_texto(int i) {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_, i))) : std::string();
    }
    int64_t columna_entero(int i) { return sqlite3_column_int64(s_, i); }
    bool nula(int i) { return sqlite3_column_type(s_, i) == SQLITE_NULL; }
    Error error() const { return error_sqlite(db_, sqlite3_extended_errcode(db_)).contexto("base de datos"); }

private:
    sqlite3* db_;
    sqlite3_stmt* s_ = nullptr;
};

// Rolls back unless committed.
class Transaccion {
public:
    explicit Transaccion(sqlite3* db) : db_(db) {
        activa_ = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Transaccion() {
        if (activa_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool activa() const { return activa_; }
    bool confirmar() {
        bool bien = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (bien) activa_ = false;
        return bien;
    }

private:
    sqlite3* db_;
    bool activa_;
};

// SQLite cannot tell which of the file and its folder it may not use; the
// system can.
Error error_al_abrir(sqlite3* db, int r, const std::string& ruta) {
    if ((r & 0xff) != SQLITE_CANTOPEN) return error_sqlite(db, r);
    const std::filesystem::path archivo(ruta);
    std::error_code e;
    const bool existe = std::filesystem::exists(archivo, e);
    const std::filesystem::path carpeta = std::filesystem::absolute(archivo).parent_path();
    const bool usable = existe ? ::access(ruta.c_str(), R_OK | W_OK) == 0 : ::access(carpeta.c_str(), W_OK | X_OK) == 0;
    const std::string causa = usable ? "" : ": " + texto_del_sistema(errno) + (existe ? "" : " en " + carpeta.string());
    return Error("no se puede abrir ni crear el archivo" + causa +
                 "; el servidor necesita escribir en el archivo y en su carpeta");
}

// The store's folder: made private to the server when it is missing (e.g.
// /var/lib/brinvel on a fresh host); a missing folder above it is named.
Resultado<void> preparar_carpeta(const std::string& ruta) {
    const std::filesystem::path carpeta = std::filesystem::absolute(std::filesystem::path(ruta)).parent_path();
    std::error_code e;
    if (std::filesystem::is_directory(carpeta, e)) return {};
    if (!std::filesystem::is_directory(carpeta.parent_path(), e))
        return Error("no existe la carpeta " + carpeta.parent_path().string() + "; créela (mkdir -p " +
                     carpeta.string() + ") o elija otro --base");
    if (::mkdir(carpeta.c_str(), 0700) != 0 && errno != EEXIST)
        return Error(texto_del_sistema(errno)).contexto("no se pudo crear la carpeta " + carpeta.string());
    return {};
}

}  // namespace

Resultado<std::unique_ptr<Almacen>> Almacen::abrir(const std::string& ruta) {
    if (auto c = preparar_carpeta(ruta); !c) return std::move(c).error().contexto("no se pudo abrir " + ruta);
    std::unique_ptr<Almacen> a(new Almacen());
    int r = sqlite3_open_v2(ruta.c_str(), &a->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr);
    if (r != SQLITE_OK) return error_al_abrir(a->db_, r, ruta).contexto("no se pudo abrir " + ruta);
    sqlite3_busy_timeout(a->db_, 5000);
    for (const char* sql : {
             "PRAGMA journal_mode=WAL",
             "PRAGMA synchronous=NORMAL",
             "CREATE TABLE IF NOT EXISTS equipos ("
             " codigo TEXT PRIMARY KEY,"
             " llave TEXT NOT NULL,"
             " variante INTEGER NOT NULL,"
             " visto INTEGER NOT NULL,"
             " ts INTEGER NOT NULL)",
             "CREATE INDEX IF NOT EXISTS equipos_llave ON equipos(llave)",
         }) {
        if (auto e = a->ejecutar(sql); !e) return std::move(e).error().contexto("no se pudo preparar " + ruta);
    }
    return a;
}

Almacen::~Almacen() { sqlite3_close_v2(db_); }

Resultado<void> Almacen::ejecutar(const char* sql) {
    const int r = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (r != SQLITE_OK) return error_sqlite(db_, sqlite3_extended_errcode(db_));
    return {};
}

Resultado<std::optional<Entrada>> Almacen::buscar(const std::string& codigo) {
    std::lock_guard l(m_);
    return buscar_sin_cerrojo(codigo);
}

Resultado<std::optional<Entrada>> Almacen::buscar_sin_cerrojo(const std::string& codigo) {
    Sentencia s(db_, "SELECT llave, variante, visto, ts FROM equipos WHERE codigo = ?1");
    if (!s.valida()) return s.error();
    s.texto(1, codigo);
    int r = s.paso();
    if (r == SQLITE_DONE) return std::optional<Entrada>();
    if (r != SQLITE_ROW) return s.error();
    Entrada e;
    e.llave = s.columna_texto(0);
    e.variante = static_cast<unsigned>(s.columna_entero(1));
    e.visto = s.columna_entero(2);
    e.ts = s.columna_entero(3);
    return std::optional<Entrada>(std::move(e));
}

Resultado<size_t> Almacen::borrar_vistos_antes(int64_t instante) {
    std::lock_guard l(m_);
    Sentencia s(db_, "DELETE FROM equipos WHERE visto < ?1");
    if (!s.valida()) return s.error();
    s.entero(1, instante);
    if (s.paso() != SQLITE_DONE) return s.error();
    return static_cast<size_t>(sqlite3_changes(db_));
}

Resultado<std::optional<int64_t>> Almacen::ts_de_llave(const std::string& llave) {
    Sentencia s(db_, "SELECT max(ts) FROM equipos WHERE llave = ?1");
    if (!s.valida()) return s.error();
    s.texto(1, llave);
    if (s.paso() != SQLITE_ROW) return s.error();
    if (s.nula(0)) return std::optional<int64_t>();
    return std::optional<int64_t>(s.columna_entero(0));
}

Resultado<void> Almacen::guardar_sin_cerrojo(const std::string& codigo, const Entrada& e) {
    Sentencia borrar(db_, "DELETE FROM equipos WHERE llave = ?1 AND codigo <> ?2");
    if (!borrar.valida()) return borrar.error();
    borrar.texto(1, e.llave);
    borrar.texto(2, codigo);
    if (borrar.paso() != SQLITE_DONE) return borrar.error();
    Sentencia poner(db_,
                    "INSERT INTO equipos (codigo, llave, variante, visto, ts) VALUES (?1, ?2, ?3, ?4, ?5) "
                    "ON CONFLICT(codigo) DO UPDATE SET llave = excluded.llave, variante = excluded.variante, "
                    "visto = excluded.visto, ts = excluded.ts");
    if (!poner.valida()) return poner.error();
    poner.texto(1, codigo);
    poner.texto(2, e.llave);
    poner.entero(3, e.variante);
    poner.entero(4, e.visto);
    poner.entero(5, e.ts);
    if (poner.paso() != SQLITE_DONE) return poner.error();
    return {};
}

Resultado<void> Almacen::guardar(const std::string& codigo, const Entrada& e) {
    std::lock_guard l(m_);
    Transaccion t(db_);
    if (!t.activa()) return error_sqlite(db_, sqlite3_extended_errcode(db_)).contexto("base de datos");
    if (auto r = guardar_sin_cerrojo(codigo, e); !r) return r;
    if (!t.confirmar()) return error_sqlite(db_, sqlite3_extended_errcode(db_)).contexto("base de datos");
    return {};
}

Resultado<Almacen::Guardado> Almacen::registrar(const std::string& codigo, const Entrada& e) {
    std::lock_guard l(m_);
    Transaccion t(db_);
    if (!t.activa()) return error_sqlite(db_, sqlite3_extended_errcode(db_)).contexto("base de datos");
    auto actual = buscar_sin_cerrojo(codigo);
    if (!actual) return actual.error();
    if (*actual && (*actual)->llave != e.llave) return Guardado::Ocupado;
    auto previo = ts_de_llave(e.llave);
    if (!previo) return previo.error();
    if (*previo && e.ts < **previo) return Guardado::Anterior;
    if (auto r = guardar_sin_cerrojo(codigo, e); !r) return r.error();
    if (!t.confirmar()) return error_sqlite(db_, sqlite3_extended_errcode(db_)).contexto("base de datos");
    return Guardado::Hecho;
}

}  // namespace brinvel::directorio

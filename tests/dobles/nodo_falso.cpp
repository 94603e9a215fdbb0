#include "dobles/nodo_falso.hpp"

#include "asincronia/pendiente.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <variant>

namespace brinvel::nodo {

namespace {

using namespace std::chrono_literals;

constexpr size_t CAPACIDAD_TUBO = 1 << 20;  // bytes a stream holds before writers wait
constexpr size_t MAX_DATAGRAMA_FALSO = 1200;

Error error_reiniciado(uint64_t c) {
    return Error("el otro equipo canceló el flujo (código " + std::to_string(c) + ")");
}
Error error_detenido(uint64_t c) { return Error("el otro equipo detuvo el flujo (código " + std::to_string(c) + ")"); }

Caminos caminos_por_relevo() {
    Caminos c;
    c.elegido = Camino{false, 20ms, std::nullopt};
    c.todos.push_back(*c.elegido);
    return c;
}

// One direction of a stream.
struct Tubo {
    int64_t id = 0;
    std::deque<uint8_t> datos;
    bool fin = false;
    std::optional<uint64_t> reiniciado;  // by the sender
    std::optional<uint64_t> detenido;    // by the receiver
    std::optional<Error> roto;           // the connection ended

    std::shared_ptr<Pendiente<Resultado<size_t>>> lector;
    std::span<uint8_t> destino;
    size_t llenado = 0;
    bool exacto = false;

    std::shared_ptr<Pendiente<Resultado<void>>> escritor;
    std::span<const uint8_t> resto;
    std::vector<std::shared_ptr<Pendiente<Resultado<void>>>> esperan_recibido;

    void atender() {
        // Writer: as much as fits.
        if (escritor && escritor->hecho()) escritor = nullptr;
        if (escritor) {
            if (roto)
                std::exchange(escritor, nullptr)->completar(*roto);
            else if (detenido)
                std::exchange(escritor, nullptr)->completar(error_detenido(*detenido));
            else {
                size_t k = std::min(resto.size(), CAPACIDAD_TUBO - std::min(CAPACIDAD_TUBO, datos.size()));
                datos.insert(datos.end(), resto.begin(), resto.begin() + long(k));
                resto = resto.subspan(k);
                if (resto.empty()) std::exchange(escritor, nullptr)->completar({});
            }
        }
        // Reader.
        if (lector && lector->hecho()) lector = nullptr;
        if (lector) {
            if (reiniciado) {
                std::exchange(lector, nullptr)->completar(error_reiniciado(*reiniciado));
            } else {
                size_t k = std::min(datos.size(), destino.size() - llenado);
                std::copy_n(datos.begin(), k, destino.begin() + long(llenado));
                datos.erase(datos.begin(), datos.begin() + long(k));
                llenado += k;
                bool lleno = llenado == destino.size();
                bool sin_mas = datos.empty() && (fin || roto);
                if (exacto ? lleno : llenado > 0)
                    std::exchange(lector, nullptr)->completar(llenado);
                else if (sin_mas)
                    std::exchange(lector, nullptr)
                        ->completar(roto     ? Resultado<size_t>(*roto)
                                    : exacto ? Resultado<size_t>(Error("el flujo terminó antes de tiempo"))
                                             : Resultado<size_t>(size_t(0)));
            }
            // Taking data may have made room.
            if (escritor) atender();
        }
        // Delivered: finished and all of it read.
        if (fin && datos.empty() && !reiniciado)
            for (auto& p : std::exchange(esperan_recibido, {})) p->completar({});
        if (detenido || reiniciado || roto) {
            Error e = roto ? *roto : detenido ? error_detenido(*detenido) : Error("el flujo se canceló");
            for (auto& p : std::exchange(esperan_recibido, {})) p->completar(e);
        }
    }
};

struct Lado {
    LlavePublica llave;  // this side's own key
    Caminos caminos = caminos_por_relevo();
    std::deque<std::pair<std::shared_ptr<Tubo>, std::shared_ptr<Tubo>>> bi_entrantes;  // (to me, from me)
    std::deque<std::shared_ptr<Tubo>> uni_entrantes;
    std::deque<std::shared_ptr<Pendiente<Resultado<std::pair<std::shared_ptr<Tubo>, std::shared_ptr<Tubo>>>>>>
        aceptan_bi;
    std::deque<std::shared_ptr<Pendiente<Resultado<std::shared_ptr<Tubo>>>>> aceptan_uni;
    std::deque<std::vector<uint8_t>> dgram;
    std::shared_ptr<Pendiente<Resultado<std::vector<uint8_t>>>> lector_dgram;
    std::vector<std::shared_ptr<Pendiente<Cierre>>> esperan_cierre;
    bool perder = false;
    std::optional<Cierre> cierre;
};

}  // namespace

struct EstadoConexionFalsa {
    explicit EstadoConexionFalsa(asio::any_io_executor ex) : hebra(asio::make_strand(ex)) {}

    Hebra hebra;
    std::array<Lado, 2> lados;
    std::vector<std::weak_ptr<Tubo>> tubos;
    int64_t siguiente_id = 0;
    mutable std::mutex m;  // guards caminos and cierre of both sides for reading off the strand

    bool cerrada() const { return lados[0].cierre.has_value(); }

    std::shared_ptr<Tubo> tubo() {
        auto t = std::make_shared<Tubo>();
        t->id = siguiente_id++;
        tubos.push_back(t);
        return t;
    }

    // Ends the connection: `c` as side `lado` sees it, its mirror on the other side.
    void terminar(int lado, Cierre c) {
        if (cerrada()) return;
        Cierre otro = c;
        if (c.tipo == Cierre::Tipo::aplicacion || c.tipo == Cierre::Tipo::transporte) otro.local = !c.local;
        {
            std::lock_guard l(m);
            lados[size_t(lado)].cierre = c;
            lados[size_t(1 - lado)].cierre = otro;
        }
        for (int i = 0; i < 2; ++i) {
            auto& s = lados[size_t(i)];
            Error err(s.cierre->mostrar());
            for (auto& p : std::exchange(s.aceptan_bi, {})) p->completar(err);
            for (auto& p : std::exchange(s.aceptan_uni, {})) p->completar(err);
            if (s.lector_dgram) std::exchange(s.lector_dgram, nullptr)->completar(err);
            for (auto& p : std::exchange(s.esperan_cierre, {})) p->completar(*s.cierre);
        }
        for (auto& w : tubos)
            if (auto t = w.lock()) {
                t->roto = Error(lados[0].cierre->mostrar());
                t->atender();
            }
    }
};

namespace {

class EnvioFalso : public FlujoEnvio {
public:
    EnvioFalso(std::shared_ptr<ConexionFalsa> con, std::shared_ptr<EstadoConexionFalsa> e, std::shared_ptr<Tubo> t)
        : con_(std::move(con)), e_(std::move(e)), t_(std::move(t)) {}
    ~EnvioFalso() override {
        asio::post(e_->hebra, [t = t_] {
            if (!t->fin && !t->reiniciado) {
                t->reiniciado = 0;
                t->atender();
            }
        });
    }
    asio::awaitable<Resultado<void>> escribir_todo(std::span<const uint8_t> datos) override {
        return en_hebra<Resultado<void>>(e_->hebra, [t = t_, datos](auto p) {
            if (t->roto) return p->completar(*t->roto);
            if (t->detenido) return p->completar(error_detenido(*t->detenido));
            if (t->fin || t->reiniciado) return p->completar(Error("el flujo ya se terminó"));
            t->escritor = p;
            t->resto = datos;
            t->atender();
            if (t->escritor) p->al_cancelar([t] { t->escritor = nullptr; });
        });
    }
    asio::awaitable<Resultado<void>> terminar() override {
        return en_hebra<Resultado<void>>(e_->hebra, [t = t_](auto p) {
            if (t->roto) return p->completar(*t->roto);
            if (t->detenido) return p->completar(error_detenido(*t->detenido));
            if (t->reiniciado) return p->completar(Error("el flujo se canceló"));
            t->fin = true;
            t->atender();
            p->completar({});
        });
    }
    void reiniciar(uint64_t codigo) override {
        asio::post(e_->hebra, [t = t_, codigo] {
            if (t->reiniciado || (t->fin && t->datos.empty())) return;
            t->reiniciado = codigo;
            t->datos.clear();
            if (t->escritor) std::exchange(t->escritor, nullptr)->completar(Error("el flujo se canceló"));
            t->atender();
        });
    }
    asio::awaitable<Resultado<void>> esperar_recibido() override {
        return en_hebra<Resultado<void>>(e_->hebra, [t = t_](auto p) {
            t->esperan_recibido.push_back(p);
            t->atender();
        });
    }
    int64_t id() const override { return t_->id; }

private:
    std::shared_ptr<ConexionFalsa> con_;
    std::shared_ptr<EstadoConexionFalsa> e_;
    std::shared_ptr<Tubo> t_;
};

class RecepcionFalsa : public FlujoRecepcion {
public:
    RecepcionFalsa(std::shared_ptr<ConexionFalsa> con, std::shared_ptr<EstadoConexionFalsa> e, std::shared_ptr<Tubo> t)
        : con_(std::move(con)), e_(std::move(e)), t_(std::move(t)) {}
    ~RecepcionFalsa() override {
        asio::post(e_->hebra, [t = t_] {
            if (!(t->fin && t->datos.empty()) && !t->reiniciado && !t->detenido) {
                t->detenido = 0;
                t->datos.clear();
                t->atender();
            }
        });
    }
    asio::awaitable<Resultado<void>> leer_exacto(std::span<uint8_t> destino) override {
        auto op = leer(destino, true);
        auto r = co_await std::move(op);
        if (!r) co_return r.error();
        co_return Resultado<void>{};
    }
    asio::awaitable<Resultado<size_t>> leer_algo(std::span<uint8_t> destino) override { return leer(destino, false); }
    void detener(uint64_t codigo) override {
        asio::post(e_->hebra, [t = t_, codigo] {
            if (t->detenido) return;
            t->detenido = codigo;
            t->datos.clear();
            if (t->lector) std::exchange(t->lector, nullptr)->completar(Error("el flujo se detuvo"));
            t->atender();
        });
    }
    int64_t id() const override { return t_->id; }

private:
    asio::awaitable<Resultado<size_t>> leer(std::span<uint8_t> destino, bool exacto) {
        return en_hebra<Resultado<size_t>>(e_->hebra, [t = t_, destino, exacto](auto p) {
            if (t->detenido) return p->completar(Error("el flujo se detuvo"));
            if (destino.empty()) return p->completar(size_t(0));
            t->lector = p;
            t->destino = destino;
            t->llenado = 0;
            t->exacto = exacto;
            t->atender();
            if (t->lector) p->al_cancelar([t] { t->lector = nullptr; });
        });
    }

    std::shared_ptr<ConexionFalsa> con_;
    std::shared_ptr<EstadoConexionFalsa> e_;
    std::shared_ptr<Tubo> t_;
};

using ParTubos = std::pair<std::shared_ptr<Tubo>, std::shared_ptr<Tubo>>;  // (to me, from me)

}  // namespace

// ---------------------------------------------------------------- connection

ConexionFalsa::ConexionFalsa(std::shared_ptr<EstadoConexionFalsa> e, int lado) : e_(std::move(e)), lado_(lado) {}

ConexionFalsa::~ConexionFalsa() {
    asio::post(e_->hebra, [e = e_, lado = lado_] { e->terminar(lado, Cierre{Cierre::Tipo::aplicacion, true, 0, {}}); });
}

void ConexionFalsa::fijar_caminos(Caminos c) {
    std::lock_guard l(e_->m);
    e_->lados[size_t(lado_)].caminos = std::move(c);
}

void ConexionFalsa::perder_datagramas(bool perder) {
    asio::post(e_->hebra, [e = e_, lado = lado_, perder] { e->lados[size_t(lado)].perder = perder; });
}

void ConexionFalsa::cortar() {
    asio::post(e_->hebra, [e = e_, lado = lado_] {
        e->terminar(lado, Cierre{Cierre::Tipo::inactividad, true, 0, {}});
    });
}

LlavePublica ConexionFalsa::llave_remota() const { return e_->lados[size_t(1 - lado_)].llave; }

Caminos ConexionFalsa::caminos() const {
    std::lock_guard l(e_->m);
    if (e_->lados[size_t(lado_)].cierre) return {};
    return e_->lados[size_t(lado_)].caminos;
}

namespace {

// The peer's first waiting acceptor takes `nuevo`; with none waiting it is queued.
template <class T>
void entregar(std::deque<std::shared_ptr<Pendiente<Resultado<T>>>>& aceptan, std::deque<T>& entrantes, T nuevo) {
    while (!aceptan.empty() && aceptan.front()->hecho()) aceptan.pop_front();
    if (aceptan.empty()) return entrantes.push_back(std::move(nuevo));
    auto q = std::move(aceptan.front());
    aceptan.pop_front();
    q->completar(std::move(nuevo));
}

// The first queued stream, else this acceptor waits; a closed connection fails it.
template <class T>
void tomar(const EstadoConexionFalsa& e, const Lado& yo, std::deque<T>& entrantes,
           std::deque<std::shared_ptr<Pendiente<Resultado<T>>>>& aceptan, std::shared_ptr<Pendiente<Resultado<T>>> p) {
    if (!entrantes.empty()) {
        auto t = std::move(entrantes.front());
        entrantes.pop_front();
        return p->completar(std::move(t));
    }
    if (e.cerrada()) return p->completar(Error(yo.cierre->mostrar()));
    aceptan.push_back(std::move(p));
}

FlujoBi flujo_bi(std::shared_ptr<ConexionFalsa> c, const std::shared_ptr<EstadoConexionFalsa>& e, const ParTubos& t) {
    FlujoBi f;
    f.envio = std::make_unique<EnvioFalso>(c, e, t.second);
    f.recepcion = std::make_unique<RecepcionFalsa>(std::move(c), e, t.first);
    return f;
}

}  // namespace

asio::awaitable<Resultado<FlujoBi>> ConexionFalsa::abrir_bi() {
    auto op = en_hebra<Resultado<ParTubos>>(e_->hebra, [e = e_, lado = lado_](auto p) {
        if (e->cerrada()) return p->completar(Error(e->lados[size_t(lado)].cierre->mostrar()));
        auto ida = e->tubo(), vuelta = e->tubo();
        vuelta->id = ida->id;
        auto& otro = e->lados[size_t(1 - lado)];
        entregar(otro.aceptan_bi, otro.bi_entrantes, ParTubos{ida, vuelta});
        p->completar(ParTubos{vuelta, ida});
    });
    auto t = co_await std::move(op);
    if (!t) co_return t.error();
    co_return flujo_bi(shared_from_this(), e_, *t);
}

asio::awaitable<Resultado<FlujoBi>> ConexionFalsa::aceptar_bi() {
    auto op = en_hebra<Resultado<ParTubos>>(e_->hebra, [e = e_, lado = lado_](auto p) {
        auto& yo = e->lados[size_t(lado)];
        tomar(*e, yo, yo.bi_entrantes, yo.aceptan_bi, std::move(p));
    });
    auto t = co_await std::move(op);
    if (!t) co_return t.error();
    co_return flujo_bi(shared_from_this(), e_, *t);
}

asio::awaitable<Resultado<Envio>> ConexionFalsa::abrir_uni() {
    auto op = en_hebra<Resultado<std::shared_ptr<Tubo>>>(e_->hebra, [e = e_, lado = lado_](auto p) {
        if (e->cerrada()) return p->completar(Error(e->lados[size_t(lado)].cierre->mostrar()));
        auto t = e->tubo();
        auto& otro = e->lados[size_t(1 - lado)];
        entregar(otro.aceptan_uni, otro.uni_entrantes, t);
        p->completar(t);
    });
    auto t = co_await std::move(op);
    if (!t) co_return t.error();
    Envio envio = std::make_unique<EnvioFalso>(shared_from_this(), e_, *t);
    co_return envio;
}

asio::awaitable<Resultado<Recepcion>> ConexionFalsa::aceptar_uni() {
    auto op = en_hebra<Resultado<std::shared_ptr<Tubo>>>(e_->hebra, [e = e_, lado = lado_](auto p) {
        auto& yo = e->lados[size_t(lado)];
        tomar(*e, yo, yo.uni_entrantes, yo.aceptan_uni, std::move(p));
    });
    auto t = co_await std::move(op);
    if (!t) co_return t.error();
    Recepcion r = std::make_unique<RecepcionFalsa>(shared_from_this(), e_, *t);
    co_return r;
}

Resultado<void> ConexionFalsa::enviar_datagrama(std::span<const uint8_t> datos) {
    if (auto c = cierre()) return Error(c->mostrar());
    if (datos.size() > MAX_DATAGRAMA_FALSO) return Error("el datagrama es demasiado grande");
    asio::post(e_->hebra, [e = e_, lado = lado_, d = std::vector<uint8_t>(datos.begin(), datos.end())]() mutable {
        if (e->cerrada() || e->lados[size_t(lado)].perder) return;
        auto& otro = e->lados[size_t(1 - lado)];
        if (otro.lector_dgram && !otro.lector_dgram->hecho()) {
            std::exchange(otro.lector_dgram, nullptr)->completar(std::move(d));
            return;
        }
        if (otro.dgram.size() >= 256) otro.dgram.pop_front();
        otro.dgram.push_back(std::move(d));
    });
    return {};
}

asio::awaitable<Resultado<std::vector<uint8_t>>> ConexionFalsa::recibir_datagrama() {
    return en_hebra<Resultado<std::vector<uint8_t>>>(e_->hebra, [e = e_, lado = lado_](auto p) {
        auto& yo = e->lados[size_t(lado)];
        if (!yo.dgram.empty()) {
            auto d = std::move(yo.dgram.front());
            yo.dgram.pop_front();
            return p->completar(std::move(d));
        }
        if (e->cerrada()) return p->completar(Error(yo.cierre->mostrar()));
        yo.lector_dgram = p;
    });
}

size_t ConexionFalsa::max_datagrama_para_pruebas() const { return MAX_DATAGRAMA_FALSO; }

void ConexionFalsa::cerrar(uint64_t codigo, std::string_view motivo) {
    asio::post(e_->hebra, [e = e_, lado = lado_, codigo, m = std::string(motivo)] {
        e->terminar(lado, Cierre{Cierre::Tipo::aplicacion, true, codigo, m});
    });
}

asio::awaitable<Cierre> ConexionFalsa::cerrada() {
    return en_hebra<Cierre>(e_->hebra, [e = e_, lado = lado_](auto p) {
        auto& yo = e->lados[size_t(lado)];
        if (yo.cierre) return p->completar(*yo.cierre);
        yo.esperan_cierre.push_back(p);
    });
}

std::optional<Cierre> ConexionFalsa::cierre() const {
    std::lock_guard l(e_->m);
    return e_->lados[size_t(lado_)].cierre;
}

ParFalso crear_par_falso(asio::any_io_executor ejecutor, const LlavePublica& llave_a, const LlavePublica& llave_b) {
    auto e = std::make_shared<EstadoConexionFalsa>(std::move(ejecutor));
    e->lados[0].llave = llave_a;
    e->lados[1].llave = llave_b;
    return ParFalso{std::make_shared<ConexionFalsa>(e, 0), std::make_shared<ConexionFalsa>(e, 1)};
}

// ---------------------------------------------------------------- endpoints

struct RedFalsa::Interior {
    explicit Interior(asio::any_io_executor ex) : ejecutor(ex), hebra(asio::make_strand(ex)) {}
    asio::any_io_executor ejecutor;
    Hebra hebra;
    std::map<LlavePublica, std::weak_ptr<NodoFalso::Interior>> nodos;
};

namespace {

class IntentoFalso : public Intento {
public:
    explicit IntentoFalso(std::shared_ptr<ConexionFalsa> c) : c_(std::move(c)) {}
    asio::awaitable<Resultado<std::shared_ptr<Conexion>>> establecer() override {
        auto c = std::exchange(c_, nullptr);
        if (!c) co_return Error("el intento ya se usó");
        if (auto cierre = c->cierre()) co_return Error(cierre->mostrar());
        co_return std::shared_ptr<Conexion>(c);
    }

private:
    std::shared_ptr<ConexionFalsa> c_;  // dropping it unused closes the connection
};

}  // namespace

struct NodoFalso::Interior {
    std::shared_ptr<RedFalsa::Interior> red;
    Secreto secreto;
    LlavePublica llave;
    std::vector<std::string> alpns;
    std::atomic<bool> en_linea{true};
    mutable std::mutex m;
    std::optional<InformeRedNodo> informe;
    std::optional<Error> fallo;
    Caminos caminos_iniciales = caminos_por_relevo();

    // On the network's strand.
    bool cerrado = false;
    std::deque<std::shared_ptr<Intento>> intentos;
    std::deque<std::shared_ptr<Pendiente<std::shared_ptr<Intento>>>> aceptadores;
    std::vector<std::shared_ptr<Pendiente<std::monostate>>> esperan_linea;
    std::vector<std::shared_ptr<Pendiente<Resultado<std::shared_ptr<Conexion>>>>> marcando;
    std::vector<std::weak_ptr<ConexionFalsa>> conexiones;

    void cerrar_aqui() {
        if (cerrado) return;
        cerrado = true;
        for (auto& p : std::exchange(aceptadores, {})) p->completar(nullptr);
        intentos.clear();
        for (auto& p : std::exchange(marcando, {})) p->completar(Error("el nodo está cerrado"));
        for (auto& w : conexiones)
            if (auto c = w.lock()) c->cerrar(0, {});
        red->nodos.erase(llave);
    }
};

std::shared_ptr<RedFalsa> RedFalsa::crear(asio::any_io_executor ejecutor) {
    auto r = std::make_shared<RedFalsa>();
    r->in_ = std::make_shared<Interior>(ejecutor);
    return r;
}

std::shared_ptr<NodoFalso> RedFalsa::nodo(const Secreto& secreto, std::vector<std::string> alpns) {
    auto n = std::make_shared<NodoFalso>(in_, secreto, std::move(alpns));
    return n;
}

NodoFalso::NodoFalso(std::shared_ptr<RedFalsa::Interior> red, const Secreto& secreto, std::vector<std::string> alpns)
    : in_(std::make_shared<Interior>()) {
    in_->red = red;
    in_->secreto = secreto;
    in_->llave = llave_de_secreto(secreto);
    in_->alpns = std::move(alpns);
    // Registered at once so a dial right after creation finds it.
    asio::dispatch(red->hebra, [in = in_] { in->red->nodos[in->llave] = in; });
}

NodoFalso::~NodoFalso() {
    asio::post(in_->red->hebra, [in = in_] { in->cerrar_aqui(); });
}

void NodoFalso::fijar_en_linea(bool en_linea) {
    in_->en_linea = en_linea;
    if (en_linea)
        asio::post(in_->red->hebra, [in = in_] {
            for (auto& p : std::exchange(in->esperan_linea, {})) p->completar({});
        });
}

void NodoFalso::fijar_informe(std::optional<InformeRedNodo> informe) {
    std::lock_guard l(in_->m);
    in_->informe = std::move(informe);
}

void NodoFalso::fallar_marcados(std::optional<Error> error) {
    std::lock_guard l(in_->m);
    in_->fallo = std::move(error);
}

void NodoFalso::fijar_caminos_iniciales(Caminos c) {
    std::lock_guard l(in_->m);
    in_->caminos_iniciales = std::move(c);
}

LlavePublica NodoFalso::llave_publica() const { return in_->llave; }
Secreto NodoFalso::secreto() const { return in_->secreto; }
DireccionNodo NodoFalso::direccion() const { return DireccionNodo{in_->llave, std::string("https://relevo.falso")}; }
bool NodoFalso::en_linea() const { return in_->en_linea; }

asio::awaitable<void> NodoFalso::esperar_en_linea() {
    auto op = en_hebra<std::monostate>(in_->red->hebra, [in = in_](auto p) {
        if (in->en_linea) return p->completar({});
        in->esperan_linea.push_back(p);
    });
    co_await std::move(op);
}

asio::awaitable<std::shared_ptr<Intento>> NodoFalso::aceptar() {
    return en_hebra<std::shared_ptr<Intento>>(in_->red->hebra, [in = in_](auto p) {
        if (!in->intentos.empty()) {
            auto i = std::move(in->intentos.front());
            in->intentos.pop_front();
            return p->completar(std::move(i));
        }
        if (in->cerrado) return p->completar(nullptr);
        in->aceptadores.push_back(p);
    });
}

asio::awaitable<Resultado<std::shared_ptr<Conexion>>> NodoFalso::marcar(DireccionNodo destino, std::string alpn) {
    return en_hebra<Resultado<std::shared_ptr<Conexion>>>(
        in_->red->hebra, [in = in_, llave = destino.llave, alpn = std::move(alpn)](auto p) {
            if (in->cerrado) return p->completar(Error("el nodo está cerrado"));
            if (llave == in->llave) return p->completar(Error("no se puede conectar consigo mismo"));
            auto it = in->red->nodos.find(llave);
            auto otro = it == in->red->nodos.end() ? nullptr : it->second.lock();
            if (!otro || otro->cerrado) {
                in->marcando.push_back(p);  // nobody answers: waits like a real dial
                return;
            }
            {
                std::lock_guard l(otro->m);
                if (otro->fallo) return p->completar(*otro->fallo);
            }
            if (std::find(otro->alpns.begin(), otro->alpns.end(), alpn) == otro->alpns.end())
                return p->completar(Error("el otro equipo no habla el mismo protocolo"));
            auto par = crear_par_falso(in->red->ejecutor, in->llave, otro->llave);
            {
                std::scoped_lock l(in->m, otro->m);
                par.a->fijar_caminos(in->caminos_iniciales);
                par.b->fijar_caminos(otro->caminos_iniciales);
            }
            in->conexiones.push_back(par.a);
            otro->conexiones.push_back(par.b);
            auto intento = std::make_shared<IntentoFalso>(par.b);
            while (!otro->aceptadores.empty() && otro->aceptadores.front()->hecho()) otro->aceptadores.pop_front();
            if (!otro->aceptadores.empty()) {
                auto q = std::move(otro->aceptadores.front());
                otro->aceptadores.pop_front();
                q->completar(intento);
            } else {
                otro->intentos.push_back(intento);
            }
            p->completar(std::shared_ptr<Conexion>(par.a));
        });
}

std::optional<InformeRedNodo> NodoFalso::informe_red() const {
    std::lock_guard l(in_->m);
    return in_->informe;
}

asio::awaitable<void> NodoFalso::cerrar() {
    auto op = en_hebra<std::monostate>(in_->red->hebra, [in = in_](auto p) {
        in->cerrar_aqui();
        p->completar({});
    });
    co_await std::move(op);
}

}  // namespace brinvel::nodo

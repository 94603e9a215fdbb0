// The handles the rest of the program holds on the real endpoint: each call
// is posted to the endpoint's strand, where the core (nucleo_nodo.hpp) and
// its connections live.
#include "nodo/nodo_quic.hpp"

#include "asincronia/pendiente.hpp"
#include "nodo/nucleo_nodo.hpp"

#include <boost/asio/bind_executor.hpp>

namespace brinvel::nodo {

namespace {

// ---------------------------------------------------------------- handles

class ConexionQuic;

class EnvioQuic : public FlujoEnvio {
public:
    EnvioQuic(std::shared_ptr<ConexionQuic> con, std::shared_ptr<ConexionInterna> c, std::shared_ptr<FlujoInterno> f,
              Hebra hebra)
        : con_(std::move(con)), c_(std::move(c)), f_(std::move(f)), hebra_(std::move(hebra)) {}

    ~EnvioQuic() override {
        // Dropped before the end: the peer must not take a cut stream as whole.
        asio::post(hebra_, [c = c_, f = f_] {
            if (!f->fin_pedido()) c->reiniciar_flujo(f, 0);
        });
    }

    asio::awaitable<Resultado<void>> escribir_todo(std::span<const uint8_t> datos) override {
        return en_hebra<Resultado<void>>(hebra_, [c = c_, f = f_, datos](auto p) { c->escribir_flujo(f, datos, p); });
    }
    asio::awaitable<Resultado<void>> terminar() override {
        return en_hebra<Resultado<void>>(hebra_, [c = c_, f = f_](auto p) { c->terminar_flujo(f, p); });
    }
    void reiniciar(uint64_t codigo) override {
        asio::post(hebra_, [c = c_, f = f_, codigo] { c->reiniciar_flujo(f, codigo); });
    }
    asio::awaitable<Resultado<void>> esperar_recibido() override {
        return en_hebra<Resultado<void>>(hebra_, [c = c_, f = f_](auto p) { c->esperar_recibido(f, p); });
    }
    int64_t id() const override { return f_->id; }

private:
    std::shared_ptr<ConexionQuic> con_;  // keeps the connection open
    std::shared_ptr<ConexionInterna> c_;
    std::shared_ptr<FlujoInterno> f_;
    Hebra hebra_;
};

class RecepcionQuic : public FlujoRecepcion {
public:
    RecepcionQuic(std::shared_ptr<ConexionQuic> con, std::shared_ptr<ConexionInterna> c,
                  std::shared_ptr<FlujoInterno> f, Hebra hebra)
        : con_(std::move(con)), c_(std::move(c)), f_(std::move(f)), hebra_(std::move(hebra)) {}

    ~RecepcionQuic() override {
        asio::post(hebra_, [c = c_, f = f_] {
            if (!f->rx_terminado()) c->detener_flujo(f, 0);
        });
    }

    asio::awaitable<Resultado<void>> leer_exacto(std::span<uint8_t> destino) override {
        auto op =
            en_hebra<Resultado<size_t>>(hebra_, [c = c_, f = f_, destino](auto p) { c->leer(f, destino, true, p); });
        auto r = co_await std::move(op);
        if (!r) co_return r.error();
        co_return Resultado<void>{};
    }
    asio::awaitable<Resultado<size_t>> leer_algo(std::span<uint8_t> destino) override {
        return en_hebra<Resultado<size_t>>(hebra_,
                                           [c = c_, f = f_, destino](auto p) { c->leer(f, destino, false, p); });
    }
    void detener(uint64_t codigo) override {
        asio::post(hebra_, [c = c_, f = f_, codigo] { c->detener_flujo(f, codigo); });
    }
    int64_t id() const override { return f_->id; }

private:
    std::shared_ptr<ConexionQuic> con_;
    std::shared_ptr<ConexionInterna> c_;
    std::shared_ptr<FlujoInterno> f_;
    Hebra hebra_;
};

class ConexionQuic : public Conexion, public std::enable_shared_from_this<ConexionQuic> {
public:
    ConexionQuic(std::shared_ptr<NucleoNodo> n, std::shared_ptr<ConexionInterna> c)
        : n_(std::move(n)), c_(std::move(c)), hebra_(n_->hebra()) {}

    ~ConexionQuic() override {
        asio::post(hebra_, [c = c_] { c->cerrar(0, {}); });
    }

    LlavePublica llave_remota() const override { return c_->par(); }
    void saludo_recibido() override {
        c_->saludo_leido = true;
        asio::post(hebra_, [n = n_, c = c_] { n->saludo_recibido(c); });
    }
    Caminos caminos() const override { return c_->caminos_publicados(); }

    asio::awaitable<Resultado<FlujoBi>> abrir_bi() override { return bi(false); }
    asio::awaitable<Resultado<FlujoBi>> aceptar_bi() override { return bi(true); }

    asio::awaitable<Resultado<Envio>> abrir_uni() override {
        auto op = en_hebra<Resultado<ConexionInterna::PFlujo>>(hebra_, [c = c_](auto p) { c->abrir(false, p); });
        auto f = co_await std::move(op);
        if (!f) co_return f.error();
        co_return Envio(std::make_unique<EnvioQuic>(shared_from_this(), c_, *f, hebra_));
    }

    asio::awaitable<Resultado<Recepcion>> aceptar_uni() override {
        auto op = en_hebra<Resultado<ConexionInterna::PFlujo>>(hebra_, [c = c_](auto p) { c->aceptar(false, p); });
        auto f = co_await std::move(op);
        if (!f) co_return f.error();
        co_return Recepcion(std::make_unique<RecepcionQuic>(shared_from_this(), c_, *f, hebra_));
    }

    Resultado<void> enviar_datagrama(std::span<const uint8_t> datos) override {
        if (auto cierre = c_->cierre_publicado()) return Error(cierre->mostrar());
        size_t max = c_->max_datagrama_publicado();
        if (max == 0) return Error("el otro equipo no acepta datagramas");
        if (datos.size() > max) return Error("el datagrama es demasiado grande");
        if (!c_->reservar_datagrama()) return {};  // too many on their way: this one is lost
        asio::post(hebra_, [c = c_, d = std::vector<uint8_t>(datos.begin(), datos.end())]() mutable {
            c->enviar_datagrama(std::move(d));
        });
        return {};
    }

    asio::awaitable<Resultado<std::vector<uint8_t>>> recibir_datagrama() override {
        return en_hebra<Resultado<std::vector<uint8_t>>>(hebra_, [c = c_](auto p) { c->recibir_datagrama(p); });
    }

    size_t max_datagrama_para_pruebas() const override { return c_->max_datagrama_publicado(); }

    void cerrar(uint64_t codigo, std::string_view motivo) override {
        asio::post(hebra_, [c = c_, codigo, m = std::string(motivo)] { c->cerrar(codigo, m); });
    }

    asio::awaitable<Cierre> cerrada() override {
        return en_hebra<Cierre>(hebra_, [c = c_](auto p) { c->esperar_cierre(p); });
    }

    std::optional<Cierre> cierre() const override { return c_->cierre_publicado(); }

private:
    asio::awaitable<Resultado<FlujoBi>> bi(bool aceptar) {
        auto op = en_hebra<Resultado<ConexionInterna::PFlujo>>(
            hebra_, [c = c_, aceptar](auto p) { aceptar ? c->aceptar(true, p) : c->abrir(true, p); });
        auto f = co_await std::move(op);
        if (!f) co_return f.error();
        auto self = shared_from_this();
        FlujoBi r;
        r.envio = std::make_unique<EnvioQuic>(self, c_, *f, hebra_);
        r.recepcion = std::make_unique<RecepcionQuic>(self, c_, *f, hebra_);
        co_return r;
    }

    std::shared_ptr<NucleoNodo> n_;
    std::shared_ptr<ConexionInterna> c_;
    Hebra hebra_;
};

class IntentoQuic : public Intento {
public:
    IntentoQuic(std::shared_ptr<NucleoNodo> n, std::shared_ptr<ConexionInterna> c)
        : n_(std::move(n)), c_(std::move(c)) {}

    ~IntentoQuic() override {
        if (!entregada_) asio::post(n_->hebra(), [c = c_] { c->cerrar(0, {}); });
    }

    asio::awaitable<Resultado<std::shared_ptr<Conexion>>> establecer() override {
        auto op = en_hebra<Resultado<void>>(n_->hebra(), [c = c_](auto p) { c->esperar_establecida(p); });
        auto r = co_await std::move(op);
        if (!r) co_return r.error();
        entregada_ = true;
        co_return std::shared_ptr<Conexion>(std::make_shared<ConexionQuic>(n_, c_));
    }

private:
    std::shared_ptr<NucleoNodo> n_;
    std::shared_ptr<ConexionInterna> c_;
    bool entregada_ = false;
};

class NodoQuic : public Nodo {
public:
    explicit NodoQuic(std::shared_ptr<NucleoNodo> n) : n_(std::move(n)), llave_(n_->llave()) {}

    ~NodoQuic() override {
        auto n = n_;
        asio::post(n->hebra(), [n] {
            auto p = Pendiente<std::monostate>::crear(
                asio::bind_executor(n->hebra(), [](boost::system::error_code, std::monostate) {}), n->hebra());
            n->cerrar(p);
        });
    }

    LlavePublica llave_publica() const override { return llave_; }
    Secreto secreto() const override { return n_->secreto(); }
    DireccionNodo direccion() const override { return DireccionNodo{llave_, n_->relevo().url}; }
    bool en_linea() const override { return n_->canal().en_linea(); }
    asio::awaitable<void> esperar_en_linea() override { return n_->canal().esperar_en_linea(); }

    asio::awaitable<std::shared_ptr<Intento>> aceptar() override {
        auto op = en_hebra<std::shared_ptr<ConexionInterna>>(n_->hebra(), [n = n_](auto p) { n->aceptar(p); });
        auto c = co_await std::move(op);
        if (!c) co_return nullptr;
        co_return std::make_shared<IntentoQuic>(n_, c);
    }

    asio::awaitable<Resultado<std::shared_ptr<Conexion>>> marcar(DireccionNodo destino, std::string alpn) override {
        if (destino.url_relevo && *destino.url_relevo != n_->relevo().url)
            co_return Error("el otro equipo usa otro relevo (" + *destino.url_relevo + ")");
        // What an earlier dial heard says nothing about this one.
        n_->anotar_rechazo(destino.llave, false);
        auto op = en_hebra<Resultado<std::shared_ptr<ConexionInterna>>>(
            n_->hebra(), [n = n_, l = destino.llave, alpn](auto p) { n->marcar(l, alpn, p); });
        auto c = co_await std::move(op);
        if (!c) co_return c.error();
        co_return std::shared_ptr<Conexion>(std::make_shared<ConexionQuic>(n_, *c));
    }

    std::optional<InformeRedNodo> informe_red() const override { return n_->informe(); }
    bool rechazado_por_carga(const LlavePublica& par) const override { return n_->rechazado_por_carga(par); }

    asio::awaitable<void> cerrar() override {
        auto op = en_hebra<std::monostate>(n_->hebra(), [n = n_](auto p) { n->cerrar(p); });
        co_await std::move(op);
    }

private:
    std::shared_ptr<NucleoNodo> n_;
    LlavePublica llave_;
};

}  // namespace

Resultado<std::shared_ptr<Nodo>> crear_nodo_quic(asio::any_io_executor ejecutor, const Secreto& secreto,
                                                 std::vector<std::string> alpns, std::shared_ptr<CanalRelevo> canal,
                                                 DireccionRelevo relevo, OpcionesNodo opciones, TiemposRuta tiempos) {
    auto hilo = HiloNodo::crear(ejecutor);
    if (!hilo) return hilo.error();
    return crear_nodo_quic(std::move(*hilo), std::move(ejecutor), secreto, std::move(alpns), std::move(canal),
                           std::move(relevo), std::move(opciones), tiempos);
}

Resultado<std::shared_ptr<Nodo>> crear_nodo_quic(std::shared_ptr<HiloNodo> hilo, asio::any_io_executor ejecutor,
                                                 const Secreto& secreto, std::vector<std::string> alpns,
                                                 std::shared_ptr<CanalRelevo> canal, DireccionRelevo relevo,
                                                 OpcionesNodo opciones, TiemposRuta tiempos) {
    if (alpns.empty()) return Error("falta el protocolo de aplicación");
    auto udp = SocketUdp::abrir(hilo->ejecutor(), opciones.puerto_udp);
    if (!udp) return udp.error();
    auto cred = CredencialesTls::crear(secreto, &ConexionInterna::cb_verificar);
    if (!cred) return cred.error();
    auto n = std::make_shared<NucleoNodo>(std::move(hilo), ejecutor, secreto, std::move(alpns), std::move(canal),
                                          std::move(relevo), std::move(opciones), tiempos, std::move(*udp),
                                          std::move(*cred));
    n->arrancar();
    return std::shared_ptr<Nodo>(std::make_shared<NodoQuic>(std::move(n)));
}

}  // namespace brinvel::nodo

#include "dobles/audio_falso.hpp"

namespace brinvel {

namespace {

class FlujoAudioFalso : public FlujoAudio {
public:
    explicit FlujoAudioFalso(std::shared_ptr<AudioFalso::Flujo> f) : f_(std::move(f)) {}
    ~FlujoAudioFalso() override { f_->vivo = false; }

private:
    std::shared_ptr<AudioFalso::Flujo> f_;
};

}  // namespace

void AudioFalso::fijar_salida(std::optional<Dispositivo> d) {
    std::lock_guard l(m_);
    salida_ = std::move(d);
}

void AudioFalso::fijar_entrada(std::optional<Dispositivo> d) {
    std::lock_guard l(m_);
    entrada_ = std::move(d);
}

std::vector<std::shared_ptr<AudioFalso::Flujo>> AudioFalso::flujos() const {
    std::lock_guard l(m_);
    return flujos_;
}

size_t AudioFalso::abiertos(bool salida) const {
    std::lock_guard l(m_);
    size_t n = 0;
    for (auto& f : flujos_) n += f->salida == salida && f->vivo;
    return n;
}

Resultado<std::optional<DispositivoAudio>> AudioFalso::salida_predeterminada() {
    std::lock_guard l(m_);
    if (!salida_) return std::optional<DispositivoAudio>();
    return std::optional(DispositivoAudio{0, "bocinas falsas"});
}

Resultado<std::optional<DispositivoAudio>> AudioFalso::entrada_predeterminada() {
    std::lock_guard l(m_);
    if (!entrada_) return std::optional<DispositivoAudio>();
    return std::optional(DispositivoAudio{1, "micrófono falso"});
}

Resultado<ConfiguracionAudio> AudioFalso::configuracion_salida(const DispositivoAudio&) {
    std::lock_guard l(m_);
    if (!salida_) return Error("el dispositivo ya no existe");
    if (salida_->error_configuracion) return Error(*salida_->error_configuracion);
    return salida_->configuracion;
}

Resultado<ConfiguracionAudio> AudioFalso::configuracion_entrada(const DispositivoAudio&) {
    std::lock_guard l(m_);
    if (!entrada_) return Error("el dispositivo ya no existe");
    if (entrada_->error_configuracion) return Error(*entrada_->error_configuracion);
    return entrada_->configuracion;
}

Resultado<std::unique_ptr<FlujoAudio>> AudioFalso::abrir(bool salida, ConfiguracionAudio c, DatosAudio datos,
                                                         ErrorAudio error) {
    std::lock_guard l(m_);
    auto& d = salida ? salida_ : entrada_;
    if (!d) return Error("el dispositivo ya no existe");
    if (d->error_apertura) return Error(*d->error_apertura);
    auto f = std::make_shared<Flujo>();
    f->salida = salida;
    f->configuracion = c;
    f->datos = std::move(datos);
    f->error = std::move(error);
    flujos_.push_back(f);
    return std::unique_ptr<FlujoAudio>(std::make_unique<FlujoAudioFalso>(f));
}

Resultado<std::unique_ptr<FlujoAudio>> AudioFalso::abrir_salida(const DispositivoAudio&, ConfiguracionAudio c,
                                                                DatosAudio datos, ErrorAudio error) {
    return abrir(true, c, std::move(datos), std::move(error));
}

Resultado<std::unique_ptr<FlujoAudio>> AudioFalso::abrir_entrada(const DispositivoAudio&, ConfiguracionAudio c,
                                                                 DatosAudio datos, ErrorAudio error) {
    return abrir(false, c, std::move(datos), std::move(error));
}

}  // namespace brinvel

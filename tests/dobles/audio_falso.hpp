// Sound devices in memory: the test sets the devices, their configurations and
// failures, and drives the callbacks of the streams opened.
#pragma once

#include "plataforma/audio.hpp"

#include <atomic>
#include <mutex>
#include <vector>

namespace brinvel {

class AudioFalso : public CapaAudio {
public:
    struct Dispositivo {
        ConfiguracionAudio configuracion;
        std::optional<std::string> error_configuracion;
        std::optional<std::string> error_apertura;
    };

    struct Flujo {
        bool salida = false;
        ConfiguracionAudio configuracion;
        DatosAudio datos;
        ErrorAudio error;
        std::atomic<bool> vivo{true};
    };

    void fijar_salida(std::optional<Dispositivo> d);
    void fijar_entrada(std::optional<Dispositivo> d);
    // Every stream opened so far, released or not.
    std::vector<std::shared_ptr<Flujo>> flujos() const;
    size_t abiertos(bool salida) const;  // still running

    Resultado<std::optional<DispositivoAudio>> salida_predeterminada() override;
    Resultado<std::optional<DispositivoAudio>> entrada_predeterminada() override;
    Resultado<ConfiguracionAudio> configuracion_salida(const DispositivoAudio& d) override;
    Resultado<ConfiguracionAudio> configuracion_entrada(const DispositivoAudio& d) override;
    Resultado<std::unique_ptr<FlujoAudio>> abrir_salida(const DispositivoAudio& d, ConfiguracionAudio c,
                                                        DatosAudio datos, ErrorAudio error) override;
    Resultado<std::unique_ptr<FlujoAudio>> abrir_entrada(const DispositivoAudio& d, ConfiguracionAudio c,
                                                         DatosAudio datos, ErrorAudio error) override;

private:
    Resultado<std::unique_ptr<FlujoAudio>> abrir(bool salida, ConfiguracionAudio c, DatosAudio datos, ErrorAudio error);
    mutable std::mutex m_;
    std::optional<Dispositivo> salida_, entrada_;
    std::vector<std::shared_ptr<Flujo>> flujos_;
};

}  // namespace brinvel

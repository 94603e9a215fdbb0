#include "ui/demo.hpp"

#include "directorio/codigos.hpp"
#include "estado/demo.hpp"
#include "estado/llaves.hpp"
#include "estado/tiempo.hpp"

#include <sodium.h>

#include <array>
#include <chrono>

namespace brinvel {

EscenasDemo escenas_demo(std::string_view lista) {
    auto contiene = [&](std::string_view nombre) { return lista.find(nombre) != std::string_view::npos; };
    EscenasDemo e;
    // "ia" occurs inside other names (historial, ...): only a whole item counts.
    for (std::string_view resto = lista;;) {
        auto coma = resto.find(',');
        if (resto.substr(0, coma) == "ia") e.ia = true;
        if (coma == std::string_view::npos) break;
        resto.remove_prefix(coma + 1);
    }
    e.terminal = contiene("terminal");
    e.accesos = contiene("accesos");
    e.solicitud = contiene("solicitud");
    e.nombrar = contiene("nombrar");
    e.historial = contiene("historial");
    e.recientes = contiene("recientes") || e.historial || e.nombrar;
    e.archivos = contiene("archivos");
    e.ajustes = contiene("ajustes");
    e.ayuda = contiene("ayuda");
    e.sesion = contiene("sesion");
    return e;
}

namespace {

// Sample people, companies and computers of the staged pictures.
constexpr const char* TECNICO_MUESTRA = "Mariana Torres";
constexpr const char* PERSONA_SOLICITUD = "Ricardo Fuentes";
constexpr const char* EQUIPO_SOLICITUD = "K7m-Q2d-Xh9-Ta4";

struct EntradaMuestra {
    const char* equipo;
    const char* alias;
    uint32_t veces;
};
constexpr EntradaMuestra HISTORIAL_MUESTRA[7] = {
    {"CAJA-01", "Farmacia San Rafael · caja", 14},
    {"LAPTOP-ANA", "Ana (contabilidad)", 6},
    {"MOSTRADOR-PC", "", 3},
    {"OFICINA-2", "Papelería Luna", 2},
    {"DESKTOP-7KQ2M", "", 9},
    {"RECEPCION", "Clínica Dental Norte", 1},
    {"PC-BODEGA", "", 1},
};

// The made-up technician who asks to connect in the "solicitud" scene; a
// public key for pictures only.
constexpr std::array<uint8_t, 32> SEMILLA_SOLICITUD = {
    0x62, 0x72, 0x69, 0x6e, 0x76, 0x65, 0x6c, 0x2d, 0x64, 0x65, 0x6d, 0x6f, 0x2d, 0x73, 0x6f, 0x6c,
    0x69, 0x63, 0x69, 0x74, 0x75, 0x64, 0x2d, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
};

}  // namespace

std::vector<uint8_t> imagen_de_muestra() {
    const uint32_t w = 1280, h = 720;
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(x / 5);
            p[1] = static_cast<uint8_t>(y / 3);
            p[2] = 120;
            p[3] = 255;
        }
    }
    return px;
}

PuestaEnEscena preparar_escenas(const EntornoUi& entorno, const EscenasDemo& e) {
    PuestaEnEscena puesta;
    const Instante ahora = std::chrono::steady_clock::now();
    const uint64_t ahora_s = ahora_unix();
    if (e.ia) puesta.llave_ia = "sk-ant-demo-0000";
    if (e.terminal) {
        puesta.ventanas.terminal_demo = true;
        std::vector<EntradaConsola> consola;
        consola.push_back(
            {EntradaConsola::Pregunta{"La impresora de la caja no imprime los tickets, revisa por qué."}});
        consola.push_back({EntradaConsola::Respuesta{"Reviso primero el servicio de impresión y la cola."}});
        consola.push_back({paso_demo(1, "Get-Service Spooler | Format-List Name,Status,StartType",
                                     "Ver si el servicio de impresión está corriendo.", EstadoPaso::Terminado,
                                     "Name      : Spooler\nStatus    : Stopped\nStartType : Automatic", true)});
        consola.push_back({EntradaConsola::Respuesta{
            "El servicio de impresión (Spooler) está detenido aunque debería arrancar solo. Propongo iniciarlo."}});
        consola.push_back({paso_demo(2, "Start-Service Spooler", "Arrancar el servicio de impresión.",
                                     EstadoPaso::EsperaAprobacion, "", false)});
        auto imagen = std::make_shared<Lienzo>();
        ImagenRgba pic(1280, 720);
        pic.pixeles = imagen_de_muestra();
        imagen->imagen = std::move(pic);
        modificar(entorno.compartido, [&](Estado& s) {
            s.asistente.consola = std::move(consola);
            s.vista.imagen_remota = imagen;
        });
    }
    if (e.accesos) {
        modificar(entorno.compartido, [&](Estado& s) {
            s.accesos = {acceso_demo(ahora_s, 5, "Jorge Medina", true, true, true, 40),
                         acceso_demo(ahora_s, 6, "Lucía Herrera", false, true, false, 12)};
        });
    }
    if (e.solicitud) {
        LlaveSecreta llave(SEMILLA_SOLICITUD);
        modificar(entorno.compartido, [&](Estado& s) {
            Solicitud sol;
            sol.tecnico = PERSONA_SOLICITUD;
            sol.codigo = EQUIPO_SOLICITUD;
            sol.creada = ahora;
            sol.llave = llave.publica();
            s.sesiones.solicitud = std::move(sol);
        });
    }
    entorno.ajustes->historial.clear();
    entorno.ajustes->tecnico = TECNICO_MUESTRA;
    if (e.recientes) {
        for (uint64_t k = 0; k < 7; ++k) {
            std::array<uint8_t, 32> semilla;
            randombytes_buf(semilla.data(), semilla.size());
            LlaveSecreta llave(semilla);
            const auto& m = HISTORIAL_MUESTRA[k];
            Conexion c;
            c.id = direccion_de_llave(llave.publica());
            c.codigo = agrupar_codigo(codigo_de_llave(llave.publica(), 0));
            c.equipo = m.equipo;
            c.alias = m.alias;
            c.ultima = ahora_s - k * 259200 - 3600;
            c.primera = ahora_s - k * 259200 - 2595600;
            c.veces = m.veces;
            c.recordado = k == 0;
            entorno.ajustes->historial.push_back(std::move(c));
        }
    }
    if (e.nombrar && entorno.ajustes->historial.size() > 2) {
        const Conexion& c = entorno.ajustes->historial[2];
        puesta.nombrar = std::make_pair(c.id, c.alias.empty() ? c.equipo : c.alias);
    }
    if (e.archivos) {
        modificar(entorno.compartido, [](Estado& s) {
            Transferencia recibido;
            recibido.nombre = "factura-octubre.pdf";
            recibido.tamano = 482000;
            recibido.hecho = 482000;
            recibido.recibido = true;
            recibido.terminado = true;
            Transferencia enviado;
            enviado.nombre = "respaldo-caja.zip";
            enviado.tamano = 52000000;
            enviado.hecho = 19500000;
            s.transferencias.push_back(std::move(recibido));
            s.transferencias.push_back(std::move(enviado));
        });
    }
    if (e.ajustes) puesta.ventanas.ajustes = true;
    if (e.ayuda) puesta.ventanas.ayuda = true;
    if (e.historial) puesta.ventanas.historial = true;
    if (e.sesion) {
        puesta.sesion_demo = std::make_pair(std::string(TECNICO_MUESTRA), ahora - std::chrono::seconds(754));
        modificar(entorno.compartido, [](Estado& s) {
            s.mensajes.chat.push_back(
                {"Hola, ya estoy viendo su pantalla. ¿Me muestra dónde le sale el error?", "10:42", false});
            s.mensajes.chat.push_back({"Sí, es cuando abro el reporte de ventas.", "10:42", true});
            s.mensajes.chat.push_back({"Perfecto, voy a revisarlo. Le aviso en cuanto quede.", "10:43", false});
        });
    }
    return puesta;
}

}  // namespace brinvel

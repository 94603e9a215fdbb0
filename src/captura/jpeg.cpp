#include "captura/jpeg.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <new>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

namespace brinvel {

static_assert(LADO_MAXIMO_JPEG == JPEG_MAX_DIMENSION);

namespace {

// libjpeg reports fatal errors by calling error_exit, which must not return:
// it jumps back to the setjmp of the call in progress.
struct ErroresJpeg {
    jpeg_error_mgr base;
    std::jmp_buf salto;
    char mensaje[JMSG_LENGTH_MAX];
};

void salir_con_error(j_common_ptr c) {
    auto* e = reinterpret_cast<ErroresJpeg*>(c->err);
    (*c->err->format_message)(c, e->mensaje);
    std::longjmp(e->salto, 1);
}

// Warnings (such as a truncated file) would otherwise go to standard error.
void sin_mensajes(j_common_ptr) {}

void preparar_errores(ErroresJpeg& e) {
    jpeg_std_error(&e.base);
    e.base.error_exit = salir_con_error;
    e.base.output_message = sin_mensajes;
    e.mensaje[0] = 0;
}

constexpr size_t BLOQUE_SALIDA = 16 * 1024;
constexpr int FILAS_POR_LLAMADA = 16;
constexpr size_t LINEA_CACHE = 64;

}  // namespace

// ---- Compression ----------------------------------------------------------

namespace {

// What the settings of the last picture were made for.
struct Configuracion {
    int calidad = 0;
    uint32_t lado_mcu = 0;
    bool sin_tablas = false;

    bool operator==(const Configuracion&) const = default;
};

}  // namespace

struct CompresorJpeg::Interior {
    jpeg_compress_struct c{};
    Configuracion configuracion;
    bool configurada = false;
    ErroresJpeg errores{};
    jpeg_destination_mgr destino{};
    // Kept between pictures, never shrunk: only [0, largo) is the last file.
    std::vector<uint8_t> salida;
    size_t largo = 0;
    bool sin_memoria = false;
};

namespace {

CompresorJpeg::Interior* interior_de(j_compress_ptr c) { return static_cast<CompresorJpeg::Interior*>(c->client_data); }

void iniciar_destino(j_compress_ptr c) {
    auto* in = interior_de(c);
    in->destino.next_output_byte = in->salida.data();
    in->destino.free_in_buffer = in->salida.size();
}

// Grows the output vector; libjpeg has filled all of it.
boolean vaciar_destino(j_compress_ptr c) {
    auto* in = interior_de(c);
    const size_t usado = in->salida.size();
    try {
        in->salida.resize(usado * 2);
    } catch (const std::bad_alloc&) {
        in->sin_memoria = true;
    }
    // Outside the handler: jumping out of a catch block would leak the exception.
    if (in->sin_memoria) ERREXIT(c, JERR_OUT_OF_MEMORY);
    in->destino.next_output_byte = in->salida.data() + usado;
    in->destino.free_in_buffer = in->salida.size() - usado;
    return TRUE;
}

void terminar_destino(j_compress_ptr c) {
    auto* in = interior_de(c);
    in->largo = in->salida.size() - in->destino.free_in_buffer;
}

// Only trivially destructible locals here: a longjmp may land in this frame.
// Rows from `filas` when given, else `paso` bytes apart from `pixeles`.
bool comprimir_c(CompresorJpeg::Interior* in, const uint8_t* pixeles, size_t paso, const uint8_t* const* filas,
                 uint32_t ancho, uint32_t alto, const AjustesJpeg* a) {
    jpeg_compress_struct* c = &in->c;
    if (setjmp(in->errores.salto)) {
        jpeg_abort_compress(c);
        in->configurada = false;
        return false;
    }
    c->dest = &in->destino;
    c->image_width = ancho;
    c->image_height = alto;
    // Settings stay in the object between pictures: set them again only
    // when they change (they cost as much as encoding a small tile).
    const Configuracion pedida{a->calidad, lado_mcu(*a), a->sin_tablas};
    if (!in->configurada || !(in->configuracion == pedida)) {
        in->configurada = false;
        c->input_components = 4;
        c->in_color_space = JCS_EXT_RGBA;
        jpeg_set_defaults(c);
        c->write_JFIF_header = a->sin_tablas ? FALSE : TRUE;
        c->JFIF_major_version = 1;
        c->JFIF_minor_version = 2;
        c->density_unit = 0;
        c->X_density = 1;
        c->Y_density = 1;
        c->write_Adobe_marker = FALSE;
        c->optimize_coding = FALSE;
        c->dct_method = JDCT_ISLOW;
        jpeg_set_quality(c, a->calidad, TRUE);
        if (lado_mcu(*a) == 8) {
            c->comp_info[0].h_samp_factor = 1;
            c->comp_info[0].v_samp_factor = 1;
        }
        in->configuracion = pedida;
        in->configurada = true;
    }
    c->restart_interval = a->intervalo_reinicio;
    c->restart_in_rows = 0;
    // Without tables every table counts as sent already; otherwise all are written.
    if (a->sin_tablas) jpeg_suppress_tables(c, TRUE);
    jpeg_start_compress(c, a->sin_tablas ? FALSE : TRUE);
    JSAMPROW lote[FILAS_POR_LLAMADA];
    while (c->next_scanline < c->image_height) {
        const JDIMENSION n = std::min<JDIMENSION>(FILAS_POR_LLAMADA, c->image_height - c->next_scanline);
        for (JDIMENSION i = 0; i < n; ++i) {
            const size_t fila = size_t{c->next_scanline} + i;
            lote[i] = const_cast<JSAMPROW>(filas ? filas[fila] : pixeles + fila * paso);
        }
        // Scattered short rows, a page or more apart, defeat the hardware's
        // prefetch: ask for the next call's rows while these are encoded.
        if (filas) {
            const size_t siguiente = size_t{c->next_scanline} + n;
            const size_t hasta = std::min<size_t>(siguiente + FILAS_POR_LLAMADA, c->image_height);
            for (size_t f = siguiente; f < hasta; ++f)
                for (size_t b = 0; b < size_t{ancho} * 4; b += LINEA_CACHE) __builtin_prefetch(filas[f] + b);
        }
        jpeg_write_scanlines(c, lote, n);
    }
    jpeg_finish_compress(c);
    return true;
}

}  // namespace

CompresorJpeg::CompresorJpeg() : in_(std::make_unique<Interior>()) {
    preparar_errores(in_->errores);
    in_->c.err = &in_->errores.base;
    in_->c.client_data = in_.get();
    jpeg_create_compress(&in_->c);
    in_->destino.init_destination = iniciar_destino;
    in_->destino.empty_output_buffer = vaciar_destino;
    in_->destino.term_destination = terminar_destino;
}

CompresorJpeg::~CompresorJpeg() { jpeg_destroy_compress(&in_->c); }

uint32_t lado_mcu(const AjustesJpeg& a) { return a.calidad >= 90 || a.muestreo_completo ? 8 : 16; }

Resultado<std::vector<uint8_t>> CompresorJpeg::comprimir(const uint8_t* pixeles, size_t paso, uint32_t ancho,
                                                         uint32_t alto, int calidad, bool muestreo_completo) {
    return comprimir(pixeles, paso, ancho, alto,
                     AjustesJpeg{.calidad = calidad, .muestreo_completo = muestreo_completo});
}

Resultado<std::vector<uint8_t>> CompresorJpeg::comprimir(const uint8_t* pixeles, size_t paso, uint32_t ancho,
                                                         uint32_t alto, const AjustesJpeg& ajustes) {
    if (auto r = comprimir_desde(pixeles, paso, nullptr, ancho, alto, ajustes); !r) return std::move(r).error();
    try {
        return std::vector<uint8_t>(in_->salida.begin(), in_->salida.begin() + static_cast<ptrdiff_t>(in_->largo));
    } catch (const std::bad_alloc&) {
        return Error("sin memoria para el JPEG");
    }
}

Resultado<std::span<const uint8_t>> CompresorJpeg::comprimir_filas(std::span<const uint8_t* const> filas,
                                                                   uint32_t ancho, const AjustesJpeg& ajustes) {
    if (filas.size() > LADO_MAXIMO_JPEG) return Error("imagen demasiado grande para JPEG");
    const auto alto = static_cast<uint32_t>(filas.size());
    if (auto r = comprimir_desde(nullptr, 0, filas.data(), ancho, alto, ajustes); !r) return std::move(r).error();
    return std::span<const uint8_t>(in_->salida.data(), in_->largo);
}

Resultado<void> CompresorJpeg::comprimir_desde(const uint8_t* pixeles, size_t paso, const uint8_t* const* filas,
                                               uint32_t ancho, uint32_t alto, const AjustesJpeg& ajustes) {
    if (ancho == 0 || alto == 0) return Error("imagen vacía");
    if (ancho > LADO_MAXIMO_JPEG || alto > LADO_MAXIMO_JPEG) return Error("imagen demasiado grande para JPEG");
    AjustesJpeg a = ajustes;
    a.calidad = std::clamp(a.calidad, 1, 100);
    in_->sin_memoria = false;
    in_->largo = 0;
    try {
        const size_t previsto = std::max<size_t>(BLOQUE_SALIDA / 4, size_t{ancho} * alto / 2);
        if (in_->salida.size() < previsto) in_->salida.resize(previsto);
    } catch (const std::bad_alloc&) {
        return Error("sin memoria para el JPEG");
    }
    if (!comprimir_c(in_.get(), pixeles, paso, filas, ancho, alto, &a)) {
        if (in_->sin_memoria) return Error("sin memoria para el JPEG");
        return Error(in_->errores.mensaje);
    }
    return {};
}

// ---- Decompression --------------------------------------------------------

struct DescompresorJpeg::Interior {
    jpeg_decompress_struct d{};
    ErroresJpeg errores{};
    ImagenRgba imagen;           // the output when no destination is given
    uint8_t* destino = nullptr;  // else the caller's memory
    size_t capacidad = 0;
    uint32_t ancho = 0;
    uint32_t alto = 0;
    bool sin_memoria = false;
    bool demasiado_grande = false;
};

namespace {

// The decoder may use at most this much for one picture.
constexpr long MEMORIA_MAXIMA = 512L * 1024 * 1024;

// Kept out of line: its locals must not live in the frame that calls setjmp.
[[gnu::noinline]] bool reservar(ImagenRgba& img, uint32_t ancho, uint32_t alto) noexcept {
    try {
        img = ImagenRgba(ancho, alto);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Only trivially destructible locals here: a longjmp may land in this frame.
bool descomprimir_c(DescompresorJpeg::Interior* in, const uint8_t* datos, size_t tamano, uint32_t lado_maximo) {
    jpeg_decompress_struct* d = &in->d;
    if (setjmp(in->errores.salto)) {
        jpeg_abort_decompress(d);
        return false;
    }
    d->mem->max_memory_to_use = MEMORIA_MAXIMA;
    jpeg_mem_src(d, datos, static_cast<unsigned long>(tamano));
    if (jpeg_read_header(d, TRUE) != JPEG_HEADER_OK) {
        jpeg_abort_decompress(d);
        return false;
    }
    if (d->image_width == 0 || d->image_height == 0 || d->image_width > lado_maximo || d->image_height > lado_maximo) {
        in->demasiado_grande = true;
        jpeg_abort_decompress(d);
        return false;
    }
    uint8_t* base = in->destino;
    if (!base) {
        if (!reservar(in->imagen, d->image_width, d->image_height)) {
            in->sin_memoria = true;
            jpeg_abort_decompress(d);
            return false;
        }
        base = in->imagen.pixeles.data();
    } else if (size_t{d->image_width} * d->image_height * 4 > in->capacidad) {
        in->demasiado_grande = true;
        jpeg_abort_decompress(d);
        return false;
    }
    in->ancho = d->image_width;
    in->alto = d->image_height;
    d->out_color_space = JCS_EXT_RGBA;
    d->scale_num = 1;
    d->scale_denom = 1;
    jpeg_start_decompress(d);
    if (d->output_components != 4 || d->output_width != d->image_width || d->output_height != d->image_height) {
        jpeg_abort_decompress(d);
        return false;
    }
    const size_t paso = size_t{d->output_width} * 4;
    JSAMPROW filas[FILAS_POR_LLAMADA];
    while (d->output_scanline < d->output_height) {
        const JDIMENSION primera = d->output_scanline;
        const JDIMENSION n = std::min<JDIMENSION>(FILAS_POR_LLAMADA, d->output_height - primera);
        for (JDIMENSION i = 0; i < n; ++i) filas[i] = base + (size_t{primera} + i) * paso;
        jpeg_read_scanlines(d, filas, n);
    }
    jpeg_finish_decompress(d);
    return true;
}

bool leer_tamano_c(DescompresorJpeg::Interior* in, const uint8_t* datos, size_t tamano) {
    jpeg_decompress_struct* d = &in->d;
    if (setjmp(in->errores.salto)) {
        jpeg_abort_decompress(d);
        return false;
    }
    jpeg_mem_src(d, datos, static_cast<unsigned long>(tamano));
    const bool bien = jpeg_read_header(d, TRUE) == JPEG_HEADER_OK;
    in->ancho = d->image_width;
    in->alto = d->image_height;
    jpeg_abort_decompress(d);
    return bien;
}

}  // namespace

DescompresorJpeg::DescompresorJpeg() : in_(std::make_unique<Interior>()) {
    preparar_errores(in_->errores);
    in_->d.err = &in_->errores.base;
    in_->d.client_data = in_.get();
    jpeg_create_decompress(&in_->d);
}

DescompresorJpeg::~DescompresorJpeg() { jpeg_destroy_decompress(&in_->d); }

Resultado<void> DescompresorJpeg::decodificar(std::span<const uint8_t> jpeg, uint32_t lado_maximo) {
    if (jpeg.empty()) return Error("JPEG vacío");
    in_->demasiado_grande = false;
    in_->sin_memoria = false;
    in_->errores.mensaje[0] = 0;
    if (descomprimir_c(in_.get(), jpeg.data(), jpeg.size(), lado_maximo)) return {};
    if (in_->demasiado_grande) return Error("JPEG de más de " + std::to_string(lado_maximo) + " píxeles de lado");
    if (in_->sin_memoria) return Error("sin memoria para el JPEG");
    return Error(in_->errores.mensaje[0] ? in_->errores.mensaje : "JPEG no válido");
}

Resultado<std::pair<uint32_t, uint32_t>> DescompresorJpeg::leer_tamano(std::span<const uint8_t> jpeg) {
    if (jpeg.empty()) return Error("JPEG vacío");
    in_->errores.mensaje[0] = 0;
    if (!leer_tamano_c(in_.get(), jpeg.data(), jpeg.size()))
        return Error(in_->errores.mensaje[0] ? in_->errores.mensaje : "encabezado JPEG no válido");
    return std::pair{in_->ancho, in_->alto};
}

Resultado<ImagenRgba> DescompresorJpeg::descomprimir(std::span<const uint8_t> jpeg, uint32_t lado_maximo) {
    in_->destino = nullptr;
    in_->capacidad = 0;
    auto r = decodificar(jpeg, lado_maximo);
    ImagenRgba imagen = std::move(in_->imagen);
    in_->imagen = {};
    if (!r) return std::move(r).error();
    return imagen;
}

Resultado<std::pair<uint32_t, uint32_t>> DescompresorJpeg::descomprimir_en(std::span<const uint8_t> jpeg,
                                                                           uint32_t lado_maximo,
                                                                           std::span<uint8_t> destino) {
    in_->destino = destino.data();
    in_->capacidad = destino.size();
    auto r = decodificar(jpeg, lado_maximo);
    in_->destino = nullptr;
    in_->capacidad = 0;
    if (!r) return std::move(r).error();
    return std::pair{in_->ancho, in_->alto};
}

}  // namespace brinvel

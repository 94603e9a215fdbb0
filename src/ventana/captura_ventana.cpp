#include "ventana/captura_ventana.hpp"

#include <stb_image_write.h>
#include <tiffio.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace brinvel {

namespace fs = std::filesystem;

std::optional<FormatoCaptura> formato_de_ruta(const fs::path& ruta) {
    std::string ext = ruta.extension().string();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == "png" || ext == "apng") return FormatoCaptura::Png;
    if (ext == "jpg" || ext == "jpeg" || ext == "jfif") return FormatoCaptura::Jpeg;
    if (ext == "tif" || ext == "tiff") return FormatoCaptura::Tiff;
    return std::nullopt;
}

namespace {

Error error_errno(const char* que) { return Error(std::string(que) + ": " + std::strerror(errno)); }

// A file written through an 8 KiB buffer.
struct Archivo {
    FILE* f = nullptr;
    char bufer[8192];
    bool fallo = false;
    ~Archivo() {
        if (f) std::fclose(f);
    }
};

void escribir_trozo(void* contexto, void* datos, int largo) {
    auto* a = static_cast<Archivo*>(contexto);
    if (largo > 0 && std::fwrite(datos, 1, static_cast<size_t>(largo), a->f) != static_cast<size_t>(largo))
        a->fallo = true;
}

Resultado<void> escribir_tiff(int fd, const CapturaVentana& c) {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* t = TIFFFdOpen(fd, "captura", "w");
    if (!t) {
        ::close(fd);
        return Error("no se pudo preparar el TIFF");
    }
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(c.ancho));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(c.alto));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    bool bien = true;
    std::vector<uint8_t> fila(static_cast<size_t>(c.ancho) * 4);
    for (int y = 0; y < c.alto && bien; ++y) {
        std::memcpy(fila.data(), c.rgba.data() + static_cast<size_t>(y) * fila.size(), fila.size());
        bien = TIFFWriteScanline(t, fila.data(), static_cast<uint32_t>(y), 0) >= 0;
    }
    bien = bien && TIFFFlush(t) == 1;
    TIFFClose(t);  // also closes fd
    if (!bien) return Error("no se pudo escribir el TIFF");
    return {};
}

}  // namespace

Resultado<void> escribir_captura(const fs::path& ruta, const CapturaVentana& c) {
    auto formato = formato_de_ruta(ruta);
    if (!formato) return Error("la extensión no nombra un formato conocido (png, jpg, tif)");
    if (c.ancho <= 0 || c.alto <= 0 || c.rgba.size() < static_cast<size_t>(c.ancho) * c.alto * 4)
        return Error("la imagen de la ventana llegó incompleta");

    int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return error_errno("no se pudo crear el archivo");
    if (*formato == FormatoCaptura::Tiff) return escribir_tiff(fd, c);

    Archivo a;
    a.f = ::fdopen(fd, "wb");
    if (!a.f) {
        ::close(fd);
        return error_errno("no se pudo abrir el archivo");
    }
    std::setvbuf(a.f, a.bufer, _IOFBF, sizeof a.bufer);
    int bien = *formato == FormatoCaptura::Png
                   ? stbi_write_png_to_func(escribir_trozo, &a, c.ancho, c.alto, 4, c.rgba.data(), c.ancho * 4)
                   : stbi_write_jpg_to_func(escribir_trozo, &a, c.ancho, c.alto, 4, c.rgba.data(), 75);
    if (!bien) return Error("no se pudo codificar la imagen");
    if (std::fflush(a.f) != 0 || a.fallo) return error_errno("no se pudo escribir el archivo");
    int r = std::fclose(a.f);
    a.f = nullptr;
    if (r != 0) return error_errno("no se pudo cerrar el archivo");
    return {};
}

void guardar_captura_ventana(const fs::path& ruta, const CapturaVentana& captura) {
    auto r = escribir_captura(ruta, captura);
    int estado = 0;
    if (!r) {
        std::fprintf(stderr, "No se pudo guardar la captura en %s: %s\n", ruta.c_str(), r.error().mostrar().c_str());
        estado = 1;
    }
    std::fflush(nullptr);
    // Ends here, from inside a frame: nothing else is torn down.
    std::_Exit(estado);
}

}  // namespace brinvel

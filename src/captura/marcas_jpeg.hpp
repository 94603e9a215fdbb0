// The marker-level facts of a JPEG file that joining separately encoded
// strips, or cutting one file at its restart markers, needs: where the
// headers end, the picture height in SOF0, and the two-byte markers between
// and after the pieces of entropy-coded data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brinvel {

inline constexpr uint8_t MARCA = 0xFF;
inline constexpr uint8_t MARCA_SOI = 0xD8;
inline constexpr uint8_t MARCA_EOI = 0xD9;
inline constexpr uint8_t MARCA_SOS = 0xDA;
inline constexpr uint8_t MARCA_SOF0 = 0xC0;
inline constexpr uint8_t MARCA_DRI = 0xDD;
inline constexpr uint8_t MARCA_RST0 = 0xD0;
// RST0 … RST7 follow one another in a cycle.
inline constexpr size_t MARCAS_RST = 8;
// The largest restart interval DRI can state, in MCUs.
inline constexpr size_t INTERVALO_REINICIO_MAXIMO = 0xFFFF;

// The offset of the first entropy-coded byte, just past the SOS segment;
// absent when the bytes do not start with SOI and marker segments up to a
// whole SOS.
std::optional<size_t> inicio_de_datos(std::span<const uint8_t> jpeg);

// Writes `alto` as the picture height of the SOF0 segment before the scan;
// false when there is none.
bool fijar_alto(std::span<uint8_t> jpeg, uint16_t alto);

// The headers up to the end of SOS without the DRI segment: those of the
// same picture written without restart markers. Absent as for `inicio_de_datos`.
std::optional<std::vector<uint8_t>> encabezados_sin_dri(std::span<const uint8_t> jpeg);

// Cuts the entropy-coded data that starts at `datos` at its restart markers
// into `intervalos` (markers left out), the last one ending at EOI. False
// when EOI does not come or another marker does.
bool partir_en_intervalos(std::span<const uint8_t> datos, std::vector<std::span<const uint8_t>>& intervalos);

// Whether the file ends with EOI.
bool termina_en_eoi(std::span<const uint8_t> jpeg);

}  // namespace brinvel

// The screen stream: the helped side captures and writes updates on a
// unidirectional stream of its own; the technician's side accepts the
// session's unidirectional streams and paints screen updates into the shared
// canvas and the texture "pantalla-remota".
#pragma once

#include "base/error.hpp"
#include "captura/capturador.hpp"
#include "estado/estado.hpp"
#include "nodo/nodo.hpp"
#include "plataforma/pantallas.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "proto/flujos.hpp"

namespace brinvel {

// The viewer refuses an update with a side above max(the side it asks for,
// this): the bound an honest helped side keeps.
inline constexpr uint32_t LADO_MINIMO_PERMITIDO = 1024;

// The longest side the technician asks for (`Saludo.textura_maxima`), even
// where its textures could be larger: the helped side reduces its picture to
// it, so that canvas and texture stay within PIXELES_MAXIMOS_VISOR.
inline constexpr uint32_t LADO_MAXIMO_VISOR = 4096;
// The most pixels of a picture the viewer holds, whatever the helped side
// announced: the largest 16:10 picture within LADO_MAXIMO_VISOR. Canvas and
// texture take 4 bytes a pixel each (80 MiB together at this size).
inline constexpr uint64_t PIXELES_MAXIMOS_VISOR = uint64_t{LADO_MAXIMO_VISOR} * 2560;

// The first bytes of a screen update that always hold its size (two u32
// varints): the size is checked once they came, before the rest is read.
inline constexpr size_t PRINCIPIO_CUADRO = 10;

inline constexpr const char* NOMBRE_TEXTURA_REMOTA = "pantalla-remota";

// Pixels per point of the densest display a helped computer may have: its
// pictures are never larger than its announced bounds times this.
inline constexpr uint32_t ESCALA_MAXIMA_PANTALLA = 2;

// Makes the display service on the capture thread (X11 binds it to the
// calling thread's connection).
using FabricaPantallas = std::function<std::shared_ptr<ServicioPantallas>()>;

// Helped side: opens the screen stream, runs the thread "captura" and writes
// each update as one frame. Ends with success when the capture thread ended,
// or with the stream's error. Aborting the task drops the update queue, so
// the capture thread ends at its next send.
boost::asio::awaitable<Resultado<void>> enviar_pantalla(std::shared_ptr<nodo::Conexion> conexion, CeldasCaptura celdas,
                                                        uint32_t textura_maxima,
                                                        FabricaPantallas fabrica = pantallas_del_sistema);

// Technician side: accepts every unidirectional stream until the connection
// closes. Screen streams are read one at a time by one detached task: a newer
// one replaces the one being read, also in the middle of a frame.
boost::asio::awaitable<void> aceptar_flujos(std::shared_ptr<nodo::Conexion> conexion, Compartido compartido);

// Technician side: applies the updates of one screen stream (kind byte
// already read) until it ends or brings a frame that cannot be used.
boost::asio::awaitable<void> recibir_pantalla_para_pruebas(nodo::Recepcion flujo, Compartido compartido);

// The side a viewer whose largest texture side is `lado_maximo` asks for.
uint32_t lado_pedido(int lado_maximo);

// Whether an update of this size and tile count may be painted by a viewer
// whose largest texture side is `lado_maximo`.
bool cuadro_admisible(uint32_t ancho, uint32_t alto, size_t mosaicos, int lado_maximo);

// Whether a picture of this size can come from one of the displays the
// helped computer announced (none announced: nothing fits).
bool cabe_en_pantallas(uint32_t ancho, uint32_t alto, const std::vector<Pantalla>& pantallas);

}  // namespace brinvel

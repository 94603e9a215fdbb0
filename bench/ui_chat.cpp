// A frame of the helped computer's session bar while a peer floods the chat
// with long lines (a full chat, 50 more before each frame), beside the same
// bar with the chat empty. The chat test checks the rows each frame measures
// and lays out; this is what they cost.
#include "apoyo/chat_sin_ventana.hpp"
#include "estado/estado.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace brinvel;

constexpr size_t POR_CUADRO = 50;

void BM_CuadroChat(benchmark::State& estado) {
    prueba::ChatSinVentana b(prueba::LugarChat::BarraEquipo);
    const bool inundado = estado.range(0) != 0;
    size_t enviadas = 0;
    if (inundado)
        for (; enviadas < MAXIMO_LINEAS_CHAT; ++enviadas)
            agregar_mensaje_chat(b.app->compartido, prueba::linea_larga(enviadas));
    for (int i = 0; i < 3; ++i) b.cuadro();  // fonts baked, sizes settled
    for (auto _ : estado) {
        if (inundado)
            for (size_t k = 0; k < POR_CUADRO; ++k, ++enviadas)
                agregar_mensaje_chat(b.app->compartido, prueba::linea_larga(enviadas));
        b.cuadro();
    }
}
// 0: the anchor, the chat empty; 1: the flood.
BENCHMARK(BM_CuadroChat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

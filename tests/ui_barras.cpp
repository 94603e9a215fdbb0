// Pure rules of the technician's toolbar and tools menu, the connect card,
// the request dialog's countdown, the naming strip and the file dialog's answer.
#include "ui/barra_nombre.hpp"
#include "ui/barra_tecnico.hpp"
#include "ui/conectar.hpp"
#include "ui/envio_archivos.hpp"
#include "ui/solicitud.hpp"
#include "ui/vista_remota.hpp"

#include "apoyo/app_sin_ventana.hpp"
#include "base/texto.hpp"
#include "estado/tiempo.hpp"

#include <gtest/gtest.h>

namespace brinvel {
namespace {

using namespace std::chrono_literals;

TEST(BarraTecnico, PasosDeZoom) {
    struct Caso {
        float s0;
        float mas, menos;
    };
    const Caso casos[] = {
        {3.0f, 3.0f, 2.0f}, {0.5f, 0.75f, 0.5f},    {0.83f, 1.0f, 0.75f}, {3.6f, 3.0f, 3.0f},
        {0.3f, 0.5f, 0.5f}, {1.004f, 1.25f, 0.75f}, {1.25f, 1.5f, 1.0f},
    };
    for (const auto& c : casos) {
        EXPECT_FLOAT_EQ(acercar(c.s0), c.mas) << c.s0;
        EXPECT_FLOAT_EQ(alejar(c.s0), c.menos) << c.s0;
    }
    Zoom z;
    z.escala_en_uso = 0.83f;
    EXPECT_FLOAT_EQ(escala_actual(z), 0.83f);
    z.modo = ModoZoom::Fijo;
    z.factor = 1.25f;
    EXPECT_FLOAT_EQ(escala_actual(z), 1.25f);
}

TEST(BarraTecnico, Etiquetas) {
    EXPECT_EQ(etiqueta_escala(ModoZoom::AjustarVentana, 0.83f), "Ajustar · 83 %");
    EXPECT_EQ(etiqueta_escala(ModoZoom::AjustarAncho, 0.83f), "83 %");
    EXPECT_EQ(etiqueta_escala(ModoZoom::Fijo, 1.25f), "125 %");
    EXPECT_EQ(etiqueta_zoom(ModoZoom::AjustarVentana, std::nullopt), "Ajustar a la ventana");
    EXPECT_EQ(etiqueta_zoom(ModoZoom::AjustarAncho, 2.0f), "Ajustar al ancho");
    EXPECT_EQ(etiqueta_zoom(ModoZoom::Fijo, 0.75f), "75 %");
    EXPECT_EQ(etiqueta_resolucion(0), "Automática");
    EXPECT_EQ(etiqueta_resolucion(1366), "1366 px");
    EXPECT_EQ(etiqueta_pantalla(0, Pantalla{"", 1920, 1080, true}), "Pantalla 1 · 1920×1080 (principal)");
    EXPECT_EQ(etiqueta_pantalla(1, Pantalla{"", 1280, 1024, false}), "Pantalla 2 · 1280×1024");
}

TEST(BarraTecnico, AlternadoresYPaneles) {
    auto t = alternador_terminal(2, false);
    EXPECT_EQ(t.texto, "Terminal · IA (2)");
    EXPECT_TRUE(t.resaltado);
    t = alternador_terminal(2, true);
    EXPECT_EQ(t.texto, "Terminal · IA");
    EXPECT_TRUE(t.resaltado);
    EXPECT_FALSE(alternador_terminal(0, false).resaltado);
    auto c = alternador_chat(3, false);
    EXPECT_EQ(c.texto, "\uE16E  Chat (3)");
    EXPECT_TRUE(c.resaltado);
    EXPECT_EQ(alternador_chat(3, true).texto, "\uE16E  Chat");
    EXPECT_FALSE(alternador_chat(0, false).resaltado);

    VentanasAbiertas v;
    v.terminal = true;
    alternar_chat(v);  // opening the chat closes the terminal
    EXPECT_TRUE(v.chat);
    EXPECT_FALSE(v.terminal);
    alternar_terminal(v);
    EXPECT_TRUE(v.terminal);
    EXPECT_FALSE(v.chat);
    alternar_terminal(v);  // closing leaves the chat as it was (closed)
    EXPECT_FALSE(v.terminal);
    EXPECT_FALSE(v.chat);
}

TEST(BarraTecnico, MedidorYProgreso) {
    struct Caso {
        uint32_t nivel;
        std::array<float, 3> alturas;
    };
    for (const Caso& c : {Caso{0, {3, 3, 3}}, Caso{3, {3.585f, 3.975f, 3.73125f}}, Caso{50, {10.8f, 16, 12.75f}}}) {
        auto a = alturas_medidor(c.nivel);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], c.alturas[i], 1e-4) << c.nivel << " " << i;
    }
    std::vector<Transferencia> t(4);
    t[0] = {0, "a", {}, {}, 400, 100, true, false};
    t[1] = {0, "b", {}, {}, 400, 200, true, false};
    t[2] = {0, "c", {}, {}, 200, 100, false, false};
    t[3] = {0, "hecha", {}, {}, 999, 999, false, true};
    Progreso p = progreso_transferencias(t);
    EXPECT_EQ(p.cuantos, 3u);
    EXPECT_EQ(texto_progreso(p), "3 archivo(s) 40%");
    for (auto& x : t) x.terminado = true;
    EXPECT_EQ(progreso_transferencias(t).cuantos, 0u);
}

TEST(VistaRemota, Colocacion) {
    auto c = colocar_imagen(ModoZoom::AjustarVentana, std::nullopt, ImVec2(800, 600), ImVec2(1600, 600));
    EXPECT_FLOAT_EQ(c.s, 0.5f);
    EXPECT_FLOAT_EQ(c.tamano.y, 300.0f);
    c = colocar_imagen(ModoZoom::AjustarAncho, std::nullopt, ImVec2(814, 600), ImVec2(1600, 900));
    EXPECT_FLOAT_EQ(c.s, 0.5f);
    c = colocar_imagen(ModoZoom::Fijo, 1.25f, ImVec2(814, 600), ImVec2(1600, 900));
    EXPECT_FLOAT_EQ(c.tamano.x, 2000.0f);
}

TEST(Solicitud, CuentaRegresiva) {
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(segundos_para_rechazo(t0, t0), 60);
    EXPECT_EQ(segundos_para_rechazo(t0, t0 + 900ms), 60);
    EXPECT_EQ(segundos_para_rechazo(t0, t0 + 59900ms), 1);
    EXPECT_EQ(segundos_para_rechazo(t0, t0 + 61s), 0);
}

TEST(Selector, PartirRutas) {
    using namespace std::string_literals;
    EXPECT_EQ(partir_rutas("/a/uno.txt\0/b/dos\nlineas|y barra.txt\0"s),
              (std::vector<std::string>{"/a/uno.txt", "/b/dos\nlineas|y barra.txt"}));
    EXPECT_TRUE(partir_rutas("").empty());
    // An unterminated tail is a cut answer, not a path.
    EXPECT_EQ(partir_rutas("/a\0/b"s), std::vector<std::string>{"/a"});
}

class AppDesnuda : public ::testing::Test, protected prueba::AppSola {};

TEST_F(AppDesnuda, DecisionDeConectar) {
    Conexion recordada;
    recordada.id = "ybndrfg8ejkmcpqxot1uwisza345h769ybndrfg8ejkmcpqxot1u";
    recordada.codigo = "abc-def-ghi-jkm";
    recordada.recordado = true;
    Conexion otra;
    otra.id = "otra-direccion";
    otra.codigo = "xyz-xyz-xyz-xyz";
    app.ajustes.historial = {recordada, otra};
    app.ajustes.tecnico = "  Ana  ";
    using Tipo = DecisionConectar::Tipo;
    struct Caso {
        const char* nombre;
        std::string campo, clave;
        std::optional<std::pair<std::string, std::string>> previa;
        Tipo tipo;
        std::string destino;
    };
    const Caso casos[] = {
        {"vacío", "   ", "k", std::nullopt, Tipo::Error, ""},
        {"recordado con espacios", " abc def ghi jkm ", "", std::nullopt, Tipo::Iniciar, "abc def ghi jkm"},
        {"recordado con guiones en otros lugares", "ab-cdefg-hijkm", "", std::nullopt, Tipo::Iniciar, "ab-cdefg-hijkm"},
        {"recordado por dirección completa", recordada.id, "", std::nullopt, Tipo::Iniciar, recordada.id},
        {"no recordado sin clave", "xyzxyzxyzxyz", "  ", std::nullopt, Tipo::EnfocarClave, ""},
        {"no recordado con clave", "xyzxyzxyzxyz", " k1 ", std::nullopt, Tipo::Iniciar, "xyzxyzxyzxyz"},
        {"fila elegida sin editar: su dirección", "xyz-xyz-xyz-xyz", "k",
         std::make_pair(std::string("xyz-xyz-xyz-xyz"), otra.id), Tipo::Iniciar, otra.id},
        {"fila elegida y editada: lo escrito", "xyz-xyz-xyz-xyy", "k",
         std::make_pair(std::string("xyz-xyz-xyz-xyz"), otra.id), Tipo::Iniciar, "xyz-xyz-xyz-xyy"},
    };
    for (const Caso& c : casos) {
        app.conectar.campo_direccion = c.campo;
        app.conectar.campo_clave = c.clave;
        app.conectar.entrada_previa = c.previa;
        DecisionConectar d = decidir_conexion(entorno_ui(), app.conectar);
        EXPECT_EQ(d.tipo, c.tipo) << c.nombre;
        if (d.tipo == Tipo::Error) {
            EXPECT_EQ(d.error, "Escriba el código del otro equipo.");
        }
        if (d.tipo == Tipo::Iniciar) {
            EXPECT_EQ(d.peticion.destino, c.destino) << c.nombre;
            EXPECT_EQ(d.peticion.tecnico, "Ana");
            EXPECT_EQ(d.peticion.clave, std::string(recortar(c.clave)));
        }
    }
}

TEST_F(AppDesnuda, ConectarSinNodoNoHaceNada) {
    app.conectar.campo_direccion = "";
    accion_conectar(entorno_ui(), app.conectar);
    EXPECT_FALSE(app.conectar.error_conexion.has_value());
}

TEST_F(AppDesnuda, GuardarNombre) {
    Conexion c;
    c.id = "id-1";
    c.equipo = "CAJA-01";
    app.ajustes.historial = {c};
    app.historial.renombrando = std::make_pair(std::string("id-1"), std::string("  Caja de la entrada  "));
    guardar_nombre(entorno_ui(), app.historial);
    EXPECT_FALSE(app.historial.renombrando.has_value());
    EXPECT_EQ(app.ajustes.historial[0].alias, "Caja de la entrada");
    EXPECT_EQ(cargar_ajustes().historial.at(0).alias, "Caja de la entrada");  // written at once

    app.historial.renombrando = std::make_pair(std::string("id-1"), std::string(80, 'n'));
    guardar_nombre(entorno_ui(), app.historial);
    EXPECT_EQ(app.ajustes.historial[0].alias, std::string(60, 'n'));

    app.historial.renombrando = std::make_pair(std::string("id-1"), std::string("   "));
    guardar_nombre(entorno_ui(), app.historial);
    EXPECT_EQ(nombre_visible(app.ajustes.historial, "id-1", "sesion"), "CAJA-01");
    EXPECT_EQ(nombre_visible(app.ajustes.historial, "otro", "sesion"), "sesion");
}

}  // namespace
}  // namespace brinvel

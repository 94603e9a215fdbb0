// Every text the home screen, its cards, the widgets and the demo scenes show
// must draw with real glyphs: a missing one turns into "?" on screen.
#include "piezas/fuentes.hpp"
#include "ui/ayuda.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <string>
#include <vector>

namespace brinvel {
namespace {

std::vector<char32_t> puntos_de_codigo(const std::string& s) {
    std::vector<char32_t> r;
    for (size_t i = 0; i < s.size();) {
        unsigned int c = 0;
        int n = ImTextCharFromUtf8(&c, s.c_str() + i, s.c_str() + s.size());
        if (n <= 0) break;
        r.push_back(c);
        i += static_cast<size_t>(n);
    }
    return r;
}

class FuentesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        fuentes = std::make_unique<Fuentes>(*ImGui::GetIO().Fonts, std::nullopt);
        fuentes->preparar();
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        ASSERT_NE(px, nullptr);
    }
    void TearDown() override {
        fuentes.reset();
        ImGui::DestroyContext();
    }
    std::unique_ptr<Fuentes> fuentes;
};

const char* const TEXTOS[] = {
    "Brinvel — DALVARO S.A. de C.V.",
    "Limpiar la lista (los archivos no se borran)",
    "Abrir la carpeta de recibidos",
    "Nada coincide con la búsqueda.",
    "¿Quitar «Caja» del historial?",
    "Buscar por nombre o código",
    "Última: 1 ene 2026 00:00 · 2 veces · acceso recordado",
    "Así la encontrará en Recientes la próxima vez.",
    "Abrir Brinvel al iniciar sesión en este equipo",
    "Abre minimizado. Así un técnico con acceso recordado puede entrar aunque el equipo se haya reiniciado.",
    "Ningún técnico tiene acceso recordado a este equipo.",
    "Desde ahora tendrá que pedir clave y su aprobación.",
    "No se pudo cambiar el inicio automático: ",
    "No se pudo guardar el cambio; el acceso recordado volverá al reiniciar Brinvel.",
    "Cómo funciona",
    "Términos",
    "Iniciando…",
    "Preparando…",
    "En línea",
    "Sólo red local",
    "Recibir soporte",
    "Este equipo",
    "Dar soporte",
    "Conectar a otro equipo",
    "Código · para dictar por teléfono",
    "activando…",
    "activo",
    "no disponible ahora",
    "Anotándolo en el directorio de Brinvel.",
    "El directorio de Brinvel ya lo tiene: la otra persona puede escribirlo para encontrar este equipo.",
    "No se pudo anotar en el directorio de Brinvel (sin internet o fuera de servicio). Mientras tanto use la "
    "dirección completa, que funciona siempre.",
    "Copiar código",
    "Clave · cambia en 10 min",
    "Generar otra clave",
    "Dirección completa · funciona siempre",
    "Copiar dirección",
    "Copiada",
    "Para enviarla por mensaje. Sirve aunque el código no esté disponible.",
    "Ajustes",
    "Ayuda",
    "Su nombre",
    "Cómo funciona",
    "Recientes",
    "Historial de conexiones",
    "Técnico",
    "Va por relevo cifrado. ",
    "La impresora de la caja no imprime los tickets, revisa por qué.",
    "Reviso primero el servicio de impresión y la cola.",
    "Ver si el servicio de impresión está corriendo.",
    "El servicio de impresión (Spooler) está detenido aunque debería arrancar solo. Propongo iniciarlo.",
    "Arrancar el servicio de impresión.",
    "Hola, ya estoy viendo su pantalla. ¿Me muestra dónde le sale el error?",
    "Sí, es cuando abro el reporte de ventas.",
    "Perfecto, voy a revisarlo. Le aviso en cuanto quede.",
    "factura-octubre.pdf",
    "respaldo-caja.zip",
    "+",
    "−",
    "00:12:34",
    "Código o dirección del equipo",
    "Clave (vacía si el equipo le recordó)",
    "Conectar",
    "Escriba el código del otro equipo.",
    "acceso recordado",
    "Ver todo el historial",
    "Cancelar",
    "Buscando el equipo…",
    "Solicitud de conexión",
    "quiere conectarse a este equipo · desde el equipo {}",
    "Permitir que pueda",
    "Ver la pantalla",
    "Usar el ratón y el teclado",
    "Enviar y recibir archivos",
    "Copiar y pegar",
    "Con el control también podrá usar la terminal; verá aquí cada comando que se ejecute.",
    "Recordar acceso de este técnico",
    "Entrará sin clave ni aprobación, con estos permisos. Se quita en Ajustes.",
    "Si no responde, se rechaza sola en {} s.",
    "Aceptar",
    "Rechazar",
    "Desconectar",
    "Acercar",
    "Ajustar · {} %",
    "{} %",
    "Volver a ajustar a la ventana",
    "Alejar",
    "Herramientas ▾",
    "Enviar archivos, pantalla, resolución y escala",
    "Terminal · IA ({})",
    "Terminal · IA",
    "Terminal del equipo y asistente de IA",
    "Sin permiso de control: el equipo no ejecutará comandos",
    "{}  Chat ({})",
    "Cerrar el micrófono",
    "Abrir el micrófono para hablar (use audífonos para evitar eco)",
    "{} archivo(s) {}%",
    "Enviar archivos…",
    "Enviar archivos… (no autorizado)",
    "Pantalla: {}",
    "Pantalla {} · {}×{}{}",
    " (principal)",
    "Resolución: {}",
    "Automática",
    "{} px",
    "Escala: {}",
    "Menos resolución = más fluido en conexiones lentas.",
    "100 % = un píxel del equipo por cada punto de esta pantalla.",
    "Ajustar a la ventana",
    "Ajustar al ancho",
    "No se pudo abrir el selector de archivos.",
    "Chat",
    "Escriba aquí para hablar con la otra persona.",
    "Mensaje",
    "Enviar",
    "Sesión en curso · {}",
    "Tiene acceso recordado.",
    "Quitar acceso recordado",
    "La próxima vez tendrá que pedir clave y su aprobación.",
    "Se quitó el acceso recordado de este técnico.",
    "No se pudo guardar el cambio; el acceso recordado volverá al reiniciar Brinvel.",
    "Terminar sesión",
    "Pulse para ponerle nombre a esta conexión",
    "Nombrar",
    "Guardar",
    "Sólo ver",
    "La persona del equipo no autorizó el control",
    " · acceso recordado",
    // The terminal-and-assistant panel.
    "Terminal · CAJA-01",
    "sh (Linux/macOS) · las consultas corren solas; los cambios esperan su aprobación.",
    "PowerShell (Windows)",
    "La persona no autorizó el control: el equipo no ejecutará comandos.",
    "Pídale a la IA lo que necesita (por ejemplo, «la impresora no imprime») o cambie a «Comando» para correr uno "
    "usted.",
    "Escriba un comando para correrlo en el equipo. Para que una IA le ayude, configure su API key en Ajustes → "
    "Asistente de IA.",
    "IA · Claude (Anthropic)",
    "IA · DeepSeek",
    "Pensando…",
    "La IA pide ver la pantalla",
    "La IA propone",
    "Usted",
    "Esperando su aprobación",
    "Ejecutando…",
    "Hecho",
    "Código 2",
    "Rechazado",
    "Detenido",
    "Editado por usted",
    "Ejecutar",
    "Cancelar",
    "Editar",
    "Rechazar",
    "Enviar captura",
    "La IA verá la pantalla actual del equipo",
    "Ver todo (15 líneas)",
    "Ver menos",
    "Captura adjunta",
    "Quitar la captura",
    "Preguntar a la IA",
    "Correr un comando usted mismo",
    "Adjuntar la pantalla actual al siguiente mensaje (sólo la ve la IA)",
    "DeepSeek no acepta imágenes",
    "Todavía no hay imagen de la pantalla",
    "Detener al asistente",
    "Asistente detenido.",
    "Pregunte o pida algo a la IA",
    "Comando para el equipo",
    "Enviar a la IA",
    "Correr en el equipo",
    "[captura de la pantalla adjunta]",
    "(El técnico ejecutó manualmente: a → x)",
    // Command output draws trees and status dots.
    "├─ └─ │ ●",
    "Asistente de IA",
    "opcional",
    "Activo · Claude (Anthropic)",
    "Sin configurar",
    "Le acompaña durante la sesión y maneja la terminal del equipo con su supervisión: las consultas corren solas "
    "y los cambios esperan su aprobación.",
    "Texto y capturas",
    "Sólo texto",
    "API key de Anthropic",
    "••••••••",
    "sk-ant-…",
    "Validando…",
    "Validar y guardar",
    "Obtener una API key de DeepSeek",
    "· Seguir usando la guardada",
    "  · recomendado",
    "{} modelos disponibles en su cuenta.",
    "Cargando los modelos de su cuenta…",
    "Se elige de la lista del proveedor al validar su API key.",
    "No se pudo guardar la API key: ",
    "No se pudo quitar la API key: ",
    "La IA trabaja con texto (la terminal). Sólo ve la pantalla si usted le manda una captura o aprueba cuando la "
    "pida (sólo con Claude). Las consultas van directo de este equipo al proveedor; DALVARO no las recibe.",
    // Letters and signs the other screens use.
    "áéíóúüñÁÉÍÓÚÜÑ¿¡«»×·—•→▾…",
};

TEST_F(FuentesTest, CadaTextoTieneSusGlifosEnLasFamiliasDeTexto) {
    for (Familia familia : {Familia::Proporcional, Familia::Monoespaciada, Familia::Negrita}) {
        for (float tamano : {11.5f, 13.5f, 22.0f, 34.0f}) {
            ImFont* f = fuentes->fuente(familia, tamano);
            ASSERT_NE(f, nullptr);
            for (const char* texto : TEXTOS) {
                for (char32_t c : puntos_de_codigo(texto)) {
                    EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                        << "U+" << std::hex << static_cast<unsigned>(c) << " en \"" << texto << "\"";
                }
            }
            for (const auto& seccion : SECCIONES_AYUDA) {
                for (std::string_view texto : {seccion.titulo, seccion.cuerpo}) {
                    for (char32_t c : puntos_de_codigo(std::string(texto))) {
                        EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                            << "U+" << std::hex << static_cast<unsigned>(c) << " en \"" << texto << "\"";
                    }
                }
            }
        }
    }
}

TEST_F(FuentesTest, LosIconosSeDibujanEnCualquierFamilia) {
    const char32_t iconos[] = {icono::NUEVA_CLAVE, icono::FLECHA,    icono::CHAT,
                               icono::LISTO,       icono::COPIAR,    icono::CARPETA,
                               icono::AJUSTES,     icono::MICROFONO, icono::MICROFONO_CERRADO,
                               icono::ENVIAR,      icono::AYUDA,     icono::CERRAR,
                               icono::ESCOBA};
    for (Familia familia : {Familia::Proporcional, Familia::Monoespaciada, Familia::Negrita, Familia::Iconos}) {
        ImFont* f = fuentes->fuente(familia, 20.0f);
        for (char32_t c : iconos) {
            const ImFontGlyph* g = f->FindGlyphNoFallback(static_cast<ImWchar>(c));
            ASSERT_NE(g, nullptr) << "U+" << std::hex << static_cast<unsigned>(c);
            EXPECT_TRUE(g->Visible) << "U+" << std::hex << static_cast<unsigned>(c);
        }
    }
}

TEST_F(FuentesTest, UnCaracterQueFaltaSeVeComoReemplazo) {
    for (Familia familia : {Familia::Proporcional, Familia::Monoespaciada, Familia::Negrita}) {
        ImFont* f = fuentes->fuente(familia, 13.5f);
        EXPECT_EQ(f->FallbackChar, static_cast<ImWchar>(0xFFFD));
        const ImFontGlyph* g = f->FindGlyph(static_cast<ImWchar>(0x4E2D));  // a Han character no font here has
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->Codepoint, 0xFFFDu);
        EXPECT_TRUE(g->Visible);
    }
}

TEST_F(FuentesTest, UnTamanoNuevoSeHorneaEntreCuadros) {
    ImFont* suplente = fuentes->fuente(Familia::Negrita, 27.0f);
    ASSERT_NE(suplente, nullptr);
    EXPECT_TRUE(fuentes->agregar_pendientes());
    ASSERT_TRUE(ImGui::GetIO().Fonts->Build());
    ImFont* nueva = fuentes->fuente(Familia::Negrita, 27.0f);
    EXPECT_NE(nueva, suplente);
    EXPECT_NE(nueva->FindGlyphNoFallback(0x00F1), nullptr);
    EXPECT_FLOAT_EQ(nueva->FontSize, 27.0f);
    EXPECT_FALSE(fuentes->agregar_pendientes());
    // Monospace text is set in the proportional family's fonts.
    EXPECT_EQ(fuentes->fuente(Familia::Monoespaciada, 13.5f), fuentes->fuente(Familia::Proporcional, 13.5f));
}

TEST(Familias, CadaFamiliaTomaSusFuentesEnOrden) {
    auto f = familias_de_fuentes();
    using L = std::vector<std::string>;
    EXPECT_EQ(f[Familia::Proporcional], (L{"arial", "simbolos", "iconos"}));
    EXPECT_EQ(f[Familia::Monoespaciada], (L{"arial", "simbolos", "iconos"}));
    EXPECT_EQ(f[Familia::Negrita], (L{"arial-negrita", "simbolos", "iconos"}));
    EXPECT_EQ(f[Familia::Iconos], (L{"iconos"}));
    EXPECT_EQ(anteponer_fuente({"b", "c"}, "a"), (L{"a", "b", "c"}));
}

// Search for a system Arial pair over a fake file system.
struct CasoBusqueda {
    const char* nombre;
    std::map<std::string, std::string> archivos;
    std::optional<std::string> windir;
    std::optional<std::pair<std::string, std::string>> esperado;
};

TEST(BuscarArial, EligeElPrimerParCompleto) {
    const CasoBusqueda casos[] = {
        {"solo regular en /Library/Fonts: las integradas", {{"/Library/Fonts/Arial.ttf", "R"}}, {}, std::nullopt},
        {"Supplemental antes que /Library/Fonts",
         {{"/System/Library/Fonts/Supplemental/Arial.ttf", "sR"},
          {"/System/Library/Fonts/Supplemental/Arial Bold.ttf", "sB"},
          {"/Library/Fonts/Arial.ttf", "lR"},
          {"/Library/Fonts/Arial Bold.ttf", "lB"}},
         {},
         std::make_pair("sR", "sB")},
        {"cada cara de su propia carpeta",
         {{"/Library/Fonts/Arial.ttf", "lR"}, {"/usr/share/fonts/msttcore/arialbd.ttf", "mB"}},
         {},
         std::make_pair("lR", "mB")},
        {"WINDIR primero",
         {{"C:/Win/Fonts/arial.ttf", "wR"},
          {"C:/Win/Fonts/arialbd.ttf", "wB"},
          {"/Library/Fonts/Arial.ttf", "lR"},
          {"/Library/Fonts/Arial Bold.ttf", "lB"}},
         std::string("C:/Win"),
         std::make_pair("wR", "wB")},
        {"msttcorefonts con mayúsculas antes que minúsculas",
         {{"/usr/share/fonts/truetype/msttcorefonts/Arial.ttf", "MR"},
          {"/usr/share/fonts/truetype/msttcorefonts/arial.ttf", "mr"},
          {"/usr/share/fonts/truetype/msttcorefonts/Arial_Bold.ttf", "MB"}},
         {},
         std::make_pair("MR", "MB")},
        {"nada", {}, {}, std::nullopt},
    };
    for (const auto& caso : casos) {
        auto leer = [&](const std::filesystem::path& p) -> std::optional<std::vector<unsigned char>> {
            auto it = caso.archivos.find(p.generic_string());
            if (it == caso.archivos.end()) return std::nullopt;
            return std::vector<unsigned char>(it->second.begin(), it->second.end());
        };
        auto par = buscar_arial(candidatas_arial(caso.windir), leer);
        if (!caso.esperado) {
            EXPECT_FALSE(par.has_value()) << caso.nombre;
            continue;
        }
        ASSERT_TRUE(par.has_value()) << caso.nombre;
        EXPECT_EQ(std::string(par->regular.begin(), par->regular.end()), caso.esperado->first) << caso.nombre;
        EXPECT_EQ(std::string(par->negrita.begin(), par->negrita.end()), caso.esperado->second) << caso.nombre;
    }
}

TEST(BuscarArial, UnArchivoQueNoEsFuenteNoSirve) {
    const unsigned char basura[] = {'n', 'o', ' ', 'e', 's'};
    EXPECT_FALSE(es_fuente_valida(basura));
    EXPECT_FALSE(es_fuente_valida({}));
}

}  // namespace
}  // namespace brinvel

// The terminal-and-assistant panel in headless frames: a simulated pointer,
// keyboard and typing; texts and colours read back from the draw lists; a
// scripted provider and a fake helped computer behind it.

#include "apoyo/terminal_test.hpp"
#include "apoyo/url_proveedor.hpp"

namespace brinvel {
namespace {

// ---- Panel frame and sending ----

TEST_F(TerminalTest, SinLlaveSoloComandosAunqueSeHubieraElegidoIa) {
    prueba::AsistidoFalso asistido(rt.ejecutor(), mesa->compartido,
                                   [](const std::string&) { return std::optional(res("ok", 0)); });
    poner_imagen(64, 36);
    mesa->consola.modo_ia = true;  // chosen before the key went away
    cuadros(2);
    auto t = pantalla();
    EXPECT_TRUE(t.hay("Comando para el equipo"));
    EXPECT_TRUE(t.hay("Escriba un comando para correrlo en el equipo."));
    EXPECT_FALSE(t.hay("Enviar captura"));
    for (const auto& c : t.buscar("Comando")) EXPECT_EQ(c.color, color::GRIS);  // only the hint, no mode button

    enviar("uptime");
    ASSERT_TRUE(cuando([](Estado& e) { return !e.asistente.consola.empty(); }));
    auto c = consola();
    ASSERT_EQ(c.size(), 1u);
    auto* p = std::get_if<Paso>(&c[0].valor);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->comando, "uptime");
    EXPECT_FALSE(p->de_ia);
    EXPECT_EQ(guion->cuantos(), 0u);
}

TEST_F(TerminalTest, EncabezadoYAvisoSinControl) {
    struct Caso {
        bool unix, control;
        const char* shell;
    };
    for (Caso k : {Caso{true, true, "sh (Linux/macOS)"}, Caso{false, false, "PowerShell (Windows)"}}) {
        unix = k.unix;
        control = k.control;
        cuadros(2);
        auto t = pantalla();
        EXPECT_TRUE(t.hay("Terminal · EQUIPO-AYUDADO"));
        auto h = t.primero(std::string(k.shell) + " · las consultas corren solas");
        ASSERT_TRUE(h) << k.shell;
        EXPECT_EQ(h->color, color::GRIS);
        auto aviso = t.primero("La persona no autorizó el control: el equipo no ejecutará comandos.");
        EXPECT_EQ(aviso.has_value(), !k.control);
        if (aviso) {
            EXPECT_EQ(aviso->color, color::AMBAR);
        }
    }
}

TEST_F(TerminalTest, AltoDeLaTranscripcion) {
    con_llave();
    poner_imagen(64, 36);
    cuadros(2);
    ImGuiWindow* w = ventana_transcripcion();
    ASSERT_NE(w, nullptr);
    const float sin_captura = w->Size.y;
    EXPECT_GT(sin_captura, 500.0f);
    miniatura_captura(entorno_ui(), mesa->consola);
    cuadros(2);
    EXPECT_FLOAT_EQ(ventana_transcripcion()->Size.y, sin_captura - 40.0f);
    alto_ventana = 250;  // too little room: the transcript keeps 120
    cuadros(2);
    EXPECT_FLOAT_EQ(ventana_transcripcion()->Size.y, ALTO_MINIMO_TRANSCRIPCION);
    EXPECT_FLOAT_EQ(alto_transcripcion(400, false), 308.0f);
    EXPECT_FLOAT_EQ(alto_transcripcion(400, true), 268.0f);
}

TEST_F(TerminalTest, MensajeConCapturaYComandosManuales) {
    prueba::AsistidoFalso asistido(rt.ejecutor(), mesa->compartido,
                                   [](const std::string& c) { return std::optional(res(c == "a" ? "x" : "y", 0)); });
    con_llave();
    poner_imagen(1280, 720);
    // Two commands by hand first.
    // Each waits for the one before: they are noted in the order they finish.
    mesa->consola.modo_ia = false;
    enviar("a");
    ASSERT_TRUE(cuando([](Estado& e) { return e.asistente.comandos_manuales.size() == 1; }));
    enviar("b");
    ASSERT_TRUE(cuando([](Estado& e) { return e.asistente.comandos_manuales.size() == 2; }));
    mesa->consola.modo_ia = true;
    cuadros(1);
    ASSERT_TRUE(clic_en("Enviar captura"));
    ASSERT_TRUE(mesa->consola.captura_adjunta);
    EXPECT_EQ(*cargador.vivas, 1);
    guion->agregar(dice("Veo."));
    enviar("¿qué ves?");
    ASSERT_TRUE(fin_de_corrida());

    EXPECT_FALSE(mesa->consola.captura_adjunta);
    EXPECT_EQ(*cargador.vivas, 0);
    auto c = consola();
    ASSERT_GE(c.size(), 3u);
    EXPECT_EQ(c[2], (EntradaConsola{EntradaConsola::Pregunta{"¿qué ves?\n[captura de la pantalla adjunta]"}}));
    ASSERT_EQ(guion->cuantos(), 1u);
    const json usuario = guion->pedido(0).back();
    const std::string todo = usuario.dump();
    EXPECT_NE(todo.find("(El técnico ejecutó manualmente: a → x; b → y)\\n\\n¿qué ves?"), std::string::npos) << todo;
    EXPECT_NE(todo.find("\"image\""), std::string::npos);
    EXPECT_EQ(todo.find("[captura de la pantalla adjunta]"), std::string::npos);
    EXPECT_TRUE(con_estado(mesa->compartido, [](Estado& e) { return e.asistente.comandos_manuales.empty(); }));

    // The next message carries no note.
    cuadros(2);
    guion->agregar(dice("Bien."));
    enviar("gracias");
    ASSERT_TRUE(fin_de_corrida());
    ASSERT_EQ(guion->cuantos(), 2u);
    EXPECT_EQ(guion->pedido(1).back()["content"].dump().find("manualmente"), std::string::npos);
}

TEST_F(TerminalTest, ComandosAManoMientrasElAsistentePiensa) {
    prueba::AsistidoFalso asistido(rt.ejecutor(), mesa->compartido,
                                   [](const std::string& c) { return std::optional(res("hecho " + c, 0)); });
    con_llave();
    poner_imagen(320, 180);
    enviar("piensa");  // no reply scripted: the run waits
    ASSERT_TRUE(cuando([](Estado& e) { return e.asistente.ia_pensando; }));
    miniatura_captura(entorno_ui(), mesa->consola);
    ASSERT_TRUE(mesa->consola.captura_adjunta);
    cuadros(2);
    ASSERT_TRUE(clic_en("Comando"));
    EXPECT_FALSE(mesa->consola.modo_ia);
    enviar("ls");
    enviar("pwd");
    ASSERT_TRUE(cuando([](Estado& e) { return e.asistente.comandos_manuales.size() == 2; }));
    auto p1 = paso(1), p2 = paso(2);
    ASSERT_TRUE(p1 && p2);
    EXPECT_EQ(p1->comando, "ls");
    EXPECT_EQ(p2->comando, "pwd");
    EXPECT_EQ(p1->estado, EstadoPaso::Terminado);
    EXPECT_EQ(p2->salida, "hecho pwd");
    EXPECT_TRUE(mesa->consola.captura_adjunta);  // a command leaves the capture attached
    cuadros(2);
    auto t = pantalla();
    EXPECT_EQ(t.buscar("Usted").size(), 2u);
    EXPECT_TRUE(t.hay("Pensando…"));
}

TEST_F(TerminalTest, ElPasoAManoSeVeCorriendoYLuegoHecho) {
    prueba::AsistidoFalso asistido(rt.ejecutor(), mesa->compartido,
                                   [](const std::string&) -> std::optional<ResultadoComando> {
                                       return std::nullopt;  // answered by hand below
                                   });
    enviar("df -h");
    ASSERT_TRUE(prueba::esperar([&] { return asistido.recibidos().size() == 1; }));
    cuadros(2);
    auto t = pantalla();
    ASSERT_TRUE(t.hay("Ejecutando…"));
    EXPECT_EQ(t.primero("Ejecutando…")->color, color::GRIS);
    const auto id = con_estado(mesa->compartido, [](Estado& e) {
        auto& p = *e.sesiones.sesion_saliente->comandos_pendientes;
        std::lock_guard l(p.cerrojo);
        return p.mapa.begin()->first;
    });
    prueba::entregar_respuesta(mesa->compartido, RespuestaComando{id, "/dev/sda1 ok\n", 0});
    ASSERT_TRUE(cuando([](Estado& e) { return !e.asistente.comandos_manuales.empty(); }));
    cuadros(2);
    t = pantalla();
    EXPECT_FALSE(t.hay("Ejecutando…"));
    ASSERT_TRUE(t.hay("Hecho"));
    EXPECT_EQ(t.primero("Hecho")->color, color::TRAZO_SELECCION);
}

// ---- Cards ----

TEST_F(TerminalTest, EstadoDeCadaPaso) {
    struct Caso {
        EstadoPaso estado;
        std::optional<int32_t> codigo;
        const char* texto;
        ImU32 color;
    };
    const Caso casos[] = {
        {EstadoPaso::EsperaAprobacion, std::nullopt, "Esperando su aprobación", color::AMBAR},
        {EstadoPaso::Corriendo, std::nullopt, "Ejecutando…", color::GRIS},
        {EstadoPaso::Terminado, std::nullopt, "Hecho", color::GRIS},
        {EstadoPaso::Terminado, 0, "Hecho", rgb(0x0b5d29)},
        {EstadoPaso::Terminado, 2, "Código 2", rgb(0xb91c1c)},
        {EstadoPaso::Rechazado, std::nullopt, "Rechazado", rgb(0xb91c1c)},
        {EstadoPaso::Detenido, std::nullopt, "Detenido", color::GRIS},
    };
    for (const Caso& k : casos) {
        modificar(mesa->compartido, [](Estado& e) { e.asistente.consola.clear(); });
        Paso p = propuesto(1, "ls", k.estado);
        p.codigo = k.codigo;
        agregar_paso(p);
        cuadros(2);
        auto t = pantalla();
        auto s = t.primero(k.texto);
        ASSERT_TRUE(s) << k.texto;
        EXPECT_EQ(s->color, k.color) << k.texto;
        EXPECT_EQ(t.hay("Ejecutar"), k.estado == EstadoPaso::EsperaAprobacion) << k.texto;
        EXPECT_TRUE(t.hay("La IA propone"));
        modificar(mesa->compartido, [](Estado& e) { e.asistente.aprobaciones_pendientes.clear(); });
    }
}

TEST_F(TerminalTest, EditadoCapturaYCaja) {
    Paso editado = propuesto(1, "rm -rf /tmp/x", EstadoPaso::Terminado);
    editado.editado = "rm -rf /tmp/y";
    editado.codigo = 0;
    agregar_paso(editado);
    Paso captura = propuesto(2, "", EstadoPaso::EsperaAprobacion);
    captura.es_captura = true;
    auto d = agregar_paso(captura);
    cuadros(2);
    auto t = pantalla();
    EXPECT_TRUE(t.hay("rm -rf /tmp/y"));
    EXPECT_FALSE(t.hay("rm -rf /tmp/x"));
    ASSERT_TRUE(t.hay("Editado por usted"));
    EXPECT_EQ(t.primero("rm -rf /tmp/y")->color, color::VERDE_CLARO);
    EXPECT_TRUE(t.hay("La IA pide ver la pantalla"));
    EXPECT_FALSE(t.hay("Editar"));
    EXPECT_TRUE(t.hay("Enviar captura"));
    // The only command box is the first card's: nothing of its fill below
    // the screenshot card's header.
    const float y_captura = t.primero("La IA pide ver la pantalla")->caja.Min.y;
    bool caja_arriba = false, caja_abajo = false;
    ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; i < dd->CmdListsCount; ++i)
        for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer)
            if (v.col == color::FONDO_REMOTO) (v.pos.y < y_captura ? caja_arriba : caja_abajo) = true;
    EXPECT_TRUE(caja_arriba);
    EXPECT_FALSE(caja_abajo);
    EXPECT_TRUE(encima_de("Enviar captura").hay("La IA verá la pantalla actual del equipo"));
    ASSERT_TRUE(clic_en("Enviar captura"));
    ASSERT_TRUE(prueba::esperar([&] { return d->termino(); }));
    EXPECT_EQ(d->leer(), std::optional<std::optional<std::string>>(std::string()));
}

TEST_F(TerminalTest, SalidaDe14Y15Lineas) {
    auto lineas = [](int n, const char* fin, bool ultimo) {
        std::string s;
        for (int i = 1; i <= n; ++i) {
            s += "linea" + std::to_string(i);
            if (i < n || ultimo) s += fin;
        }
        return s;
    };
    struct Caso {
        std::string salida;
        size_t n;
    };
    const Caso casos[] = {
        {lineas(14, "\n", false), 14},
        {lineas(14, "\n", true), 14},
        {lineas(14, "\r\n", true), 14},
        {lineas(15, "\n", false), 15},
        {lineas(15, "\n", true), 15},
        {lineas(15, "\r\n", true), 15},
        {"", 0},
        {"una sola línea muy larga sin salto", 1},
        {"\n", 1},
    };
    for (const Caso& k : casos) {
        EXPECT_EQ(contar_lineas(k.salida), k.n) << k.salida;
        std::string visible = salida_visible(k.salida, false);
        if (k.n <= 14) {
            EXPECT_EQ(visible, k.salida);
        } else {
            EXPECT_EQ(visible, lineas(14, "\n", false));
            EXPECT_EQ(salida_visible(k.salida, true), k.salida);
        }
    }
    Paso p = propuesto(5, "journalctl", EstadoPaso::Terminado);
    p.codigo = 0;
    p.salida = lineas(15, "\r\n", true);
    agregar_paso(p);
    cuadros(2);
    auto t = pantalla();
    EXPECT_TRUE(t.hay("linea14"));
    EXPECT_FALSE(t.hay("linea15"));
    ASSERT_TRUE(t.hay("Ver todo (15 líneas)"));
    EXPECT_EQ(t.primero("Ver todo (15 líneas)")->color, color::TRAZO_SELECCION);
    ASSERT_TRUE(clic_en("Ver todo (15 líneas)"));
    cuadros(1);
    t = pantalla();
    EXPECT_TRUE(t.hay("linea15"));
    EXPECT_TRUE(mesa->consola.salidas_completas.contains(5));
    ASSERT_TRUE(clic_en("Ver menos"));
    cuadros(1);
    EXPECT_FALSE(pantalla().hay("linea15"));
    EXPECT_TRUE(mesa->consola.salidas_completas.empty());
}

TEST_F(TerminalTest, EditarEscribirYEjecutarMandaElTextoSinRecortar) {
    auto d1 = agregar_paso(propuesto(1, "systemctl restart cups"));
    auto d2 = agregar_paso(propuesto(2, "rm /tmp/cola"));
    cuadros(2);
    ASSERT_TRUE(clic_en("Editar", 0));
    ASSERT_EQ(mesa->consola.paso_en_edicion, (std::pair<uint64_t, std::string>{1, "systemctl restart cups"}));
    // Editar on the second card moves the field there; the first shows its buttons again.
    ASSERT_TRUE(clic_en("Editar", 0));
    ASSERT_TRUE(mesa->consola.paso_en_edicion);
    EXPECT_EQ(mesa->consola.paso_en_edicion->first, 2u);
    cuadros(1);
    EXPECT_EQ(pantalla().buscar("Editar").size(), 1u);  // the first card's; the second edits
    EXPECT_TRUE(pantalla().hay("Cancelar"));
    EXPECT_TRUE(pantalla().hay("systemctl restart cups"));
    // Cancelar sends nothing and brings the buttons back.
    ASSERT_TRUE(clic_en("Cancelar"));
    EXPECT_FALSE(mesa->consola.paso_en_edicion);
    EXPECT_TRUE(pendiente(2));
    EXPECT_EQ(pantalla().buscar("Editar").size(), 2u);

    ASSERT_TRUE(clic_en("Editar", 0));
    EXPECT_EQ(mesa->consola.paso_en_edicion->first, 1u);
    cuadros(1);
    // Into the edit field, at the end of its text.
    auto campo = pantalla().primero("systemctl restart cups");
    ASSERT_TRUE(campo);
    clic(ImVec2(campo->caja.Max.x + 30.0f, campo->caja.GetCenter().y));
    escribir(" cupsd ");
    EXPECT_EQ(mesa->consola.paso_en_edicion->second, "systemctl restart cups cupsd ");
    ASSERT_TRUE(clic_en("Ejecutar", 0));
    ASSERT_TRUE(prueba::esperar([&] { return d1->termino(); }));
    EXPECT_EQ(d1->leer(), std::optional<std::optional<std::string>>(std::string("systemctl restart cups cupsd ")));
    EXPECT_FALSE(mesa->consola.paso_en_edicion);
    EXPECT_FALSE(d2->termino());

    // The buttons stay until the loop moves the step on; a second click finds no sender.
    cuadros(1);
    ASSERT_TRUE(clic_en("Rechazar", 0));
    EXPECT_EQ(d1->leer(), std::optional<std::optional<std::string>>(std::string("systemctl restart cups cupsd ")));
    // "Rechazar" on the other step refuses it.
    ASSERT_TRUE(clic_en("Rechazar", 1));
    ASSERT_TRUE(prueba::esperar([&] { return d2->termino(); }));
    EXPECT_EQ(d2->leer(), std::optional<std::optional<std::string>>(std::optional<std::string>()));
}

TEST_F(TerminalTest, LaLeyendaSigueAlProveedorElegidoAhora) {
    con_llave(Proveedor::DeepSeek);
    modificar(mesa->compartido,
              [](Estado& e) { e.asistente.consola.push_back({EntradaConsola::Respuesta{"Listo."}}); });
    cuadros(2);
    EXPECT_TRUE(pantalla().hay("IA · DeepSeek"));
    mesa->ajustes.ia.proveedor = Proveedor::Claude;
    cuadros(1);
    EXPECT_TRUE(pantalla().hay("IA · Claude (Anthropic)"));
    EXPECT_FALSE(pantalla().hay("IA · DeepSeek"));
}

TEST_F(TerminalTest, LaTranscripcionSigueAlFondoSoloSiEstabaAhi) {
    for (uint64_t id = 1; id <= 60; ++id) {
        Paso p = propuesto(id, "comando-" + std::to_string(id), EstadoPaso::Terminado);
        p.salida = "uno\ndos\ntres";
        p.codigo = 0;
        agregar_paso(p);
    }
    cuadros(3);
    auto t = pantalla();
    EXPECT_TRUE(t.hay("comando-60"));
    EXPECT_FALSE(t.hay("comando-2"));
    // A new entry while at the bottom: followed.
    agregar_paso(propuesto(61, "comando-61", EstadoPaso::Terminado));
    cuadros(2);
    EXPECT_TRUE(pantalla().hay("comando-61"));
    // Scrolled up: the rows there are drawn, and a new entry does not pull down.
    ImGui::SetScrollY(ventana_transcripcion(), 0.0f);
    cuadros(2);
    t = pantalla();
    EXPECT_TRUE(t.hay("comando-2"));
    EXPECT_FALSE(t.hay("comando-61"));
    agregar_paso(propuesto(62, "comando-62", EstadoPaso::Terminado));
    cuadros(2);
    t = pantalla();
    EXPECT_TRUE(t.hay("comando-2"));
    EXPECT_FALSE(t.hay("comando-62"));
    // A step that changed while out of sight is drawn as it is now.
    modificar(mesa->compartido, [](Estado& e) {
        auto& p = std::get<Paso>(e.asistente.consola[1].valor);
        p.salida = "nueva salida";
    });
    cuadros(2);
    EXPECT_TRUE(pantalla().hay("nueva salida"));
}

// ---- Stop ----

TEST_F(TerminalTest, DetenerSoloParaLosPasosDelAsistente) {
    prueba::AsistidoFalso asistido(rt.ejecutor(), mesa->compartido,
                                   [](const std::string& c) -> std::optional<ResultadoComando> {
                                       if (c == "ls") return std::nullopt;  // the helped computer holds it
                                       return res("ok", 0);
                                   });
    con_llave();
    // A hand-typed command that runs on.
    mesa->consola.modo_ia = false;
    enviar("sleep-a-mano");
    ASSERT_TRUE(cuando([](Estado& e) { return !e.asistente.comandos_manuales.empty(); }));
    modificar(mesa->compartido, [](Estado& e) {
        std::get<Paso>(e.asistente.consola[0].valor).estado =
            EstadoPaso::Corriendo;  // still running, as far as the card shows
    });
    mesa->consola.modo_ia = true;
    // The assistant: a read-only command the helped side holds, then one more.
    guion->agregar(dice("Reviso.", {orden("t1", "ls"), orden("t2", "pwd")}));
    enviar("revisa");
    ASSERT_TRUE(prueba::esperar([&] { return asistido.recibidos().size() == 2; }));
    const Tarea corrida = *con_estado(mesa->compartido, [](Estado& e) { return e.asistente.tarea_asistente; });
    cuadros(2);
    auto t = pantalla();
    ASSERT_TRUE(t.hay("Pensando…"));
    ASSERT_TRUE(t.hay("Detener"));
    EXPECT_EQ(t.primero("Detener")->color, color::BLANCO);
    EXPECT_TRUE(encima_de("Detener").hay("Detener al asistente"));
    ASSERT_TRUE(clic_en("Detener"));
    ASSERT_TRUE(prueba::esperar([&] { return corrida.terminada(); }));

    auto c = consola();
    EXPECT_EQ(std::get<Paso>(c[0].valor).estado, EstadoPaso::Corriendo);  // typed by hand: untouched
    EXPECT_EQ(paso(2)->estado, EstadoPaso::Detenido);
    EXPECT_EQ(c.back(), (EntradaConsola{EntradaConsola::Nota{"Asistente detenido."}}));
    EXPECT_TRUE(con_estado(mesa->compartido, [](Estado& e) {
        return !e.asistente.ia_pensando && !e.asistente.tarea_asistente &&
               e.asistente.aprobaciones_pendientes.empty() && e.asistente.herramientas_pendientes.empty();
    }));
    cuadros(2);
    t = pantalla();
    EXPECT_FALSE(t.hay("Pensando…"));
    EXPECT_FALSE(t.hay("Detener al"));
    EXPECT_EQ(t.buscar("Detener").size(), 0u);
    EXPECT_TRUE(t.hay("Asistente detenido."));
    // The stopped run queued nothing more: "pwd" never went out.
    EXPECT_EQ(asistido.recibidos(), (std::vector<std::string>{"sleep-a-mano", "ls"}));

    // The next message begins with the owed answers.
    guion->agregar(dice("Entendido."));
    enviar("déjalo");
    ASSERT_TRUE(fin_de_corrida());
    ASSERT_EQ(guion->cuantos(), 2u);
    auto contenido = guion->pedido(1).back()["content"];
    ASSERT_GE(contenido.size(), 3u);
    EXPECT_EQ(contenido[0]["type"], "tool_result");
    EXPECT_EQ(contenido[0]["tool_use_id"], "t1");
    EXPECT_EQ(contenido[0]["content"], "No se ejecutó: el técnico detuvo al asistente.");
    EXPECT_EQ(contenido[1]["tool_use_id"], "t2");
    EXPECT_EQ(asistido.recibidos().size(), 2u);
}

TEST_F(TerminalTest, DetenerConUnPasoEsperandoAprobacion) {
    con_llave();
    guion->agregar(dice("", {orden("t1", "rm /tmp/cola")}));
    enviar("limpia la cola");
    ASSERT_TRUE(cuando([](Estado& e) { return !e.asistente.aprobaciones_pendientes.empty(); }));
    cuadros(2);
    ASSERT_TRUE(pantalla().hay("Esperando su aprobación"));
    ASSERT_TRUE(clic_en("Detener"));
    cuadros(1);
    auto t = pantalla();
    EXPECT_TRUE(t.hay("Detenido"));
    EXPECT_FALSE(t.hay("Ejecutar"));
    EXPECT_FALSE(t.hay("Esperando su aprobación"));
}

// ---- Attachment ----

TEST_F(TerminalTest, BotonDeCapturaYSusTextos) {
    con_llave();
    cuadros(2);
    EXPECT_TRUE(encima_de("Enviar captura").hay("Todavía no hay imagen de la pantalla"));
    poner_imagen(1568, 882);
    EXPECT_TRUE(encima_de("Enviar captura").hay("Adjuntar la pantalla actual al siguiente mensaje (sólo la ve la IA)"));
    mesa->ajustes.ia.proveedor = Proveedor::DeepSeek;
    EXPECT_TRUE(encima_de("Enviar captura").hay("DeepSeek no acepta imágenes"));
    ASSERT_TRUE(clic_en("Enviar captura"));
    EXPECT_FALSE(mesa->consola.captura_adjunta);  // disabled: nothing attached

    mesa->ajustes.ia.proveedor = Proveedor::Claude;
    ASSERT_TRUE(clic_en("Enviar captura"));
    ASSERT_TRUE(mesa->consola.captura_adjunta);
    EXPECT_EQ(cargador.nombres, std::vector<std::string>{"captura-adjunta"});
    EXPECT_EQ(cargador.ultima.ancho, 160u);
    EXPECT_EQ(cargador.ultima.alto, 90u);
    EXPECT_FALSE(mesa->consola.captura_adjunta->jpeg.empty());
    cuadros(1);
    auto t = pantalla();
    EXPECT_TRUE(t.hay("Captura adjunta"));
    // Already attached: disabled, with the attach text still.
    EXPECT_TRUE(encima_de("Enviar captura").hay("Adjuntar la pantalla actual al siguiente mensaje"));
    ASSERT_TRUE(clic_en("Enviar captura"));
    EXPECT_EQ(cargador.nombres.size(), 1u);

    // Switching to "Comando" hides the button but keeps the row.
    ASSERT_TRUE(clic_en("Comando"));
    cuadros(1);
    EXPECT_FALSE(pantalla().hay("Enviar captura"));
    EXPECT_TRUE(pantalla().hay("Captura adjunta"));
    // Removal.
    cuadro();
    auto fila = pantalla().primero("Captura adjunta");
    ASSERT_TRUE(fila);
    clic(ImVec2(fila->caja.Max.x + 18.0f, fila->caja.GetCenter().y));
    EXPECT_FALSE(mesa->consola.captura_adjunta);
    EXPECT_EQ(*cargador.vivas, 0);
}

TEST_F(TerminalTest, MiniaturaPromediaLaImagen) {
    con_llave();
    poner_imagen(1280, 720);
    miniatura_captura(entorno_ui(), mesa->consola);
    ASSERT_TRUE(mesa->consola.captura_adjunta);
    const ImagenRgba& m = cargador.ultima;
    ASSERT_EQ(m.ancho, 160u);
    ASSERT_EQ(m.alto, 90u);
    // Blue stays near 120 after JPEG and reduction; red rises left to right.
    for (uint32_t x : {10u, 80u, 150u}) EXPECT_NEAR(m.pixel(x, 45)[2], 120, 10);
    EXPECT_LT(m.pixel(10, 45)[0] + 40, m.pixel(150, 45)[0]);
    EXPECT_NEAR(m.pixel(80, 45)[0], 128, 12);
}

TEST(ReduccionPromediada, TamanosYPromedios) {
    struct Caso {
        uint32_t w, h, ew, eh;
    };
    for (Caso k : {Caso{1568, 882, 160, 90}, Caso{1280, 720, 160, 90}, Caso{100, 1000, 10, 100}, Caso{1, 1, 100, 100},
                   Caso{4000, 10, 160, 1}}) {
        EXPECT_EQ(tamano_en_caja(k.w, k.h, 160, 100), std::make_pair(k.ew, k.eh)) << k.w << "x" << k.h;
    }
    // 3 → 2: each target takes one whole pixel and half of the middle one.
    ImagenRgba a(3, 1);
    const uint8_t v[3] = {0, 100, 200};
    for (uint32_t x = 0; x < 3; ++x) {
        uint8_t* p = a.pixel(x, 0);
        p[0] = p[1] = p[2] = v[x];
        p[3] = 255;
    }
    ImagenRgba r = reducir_promediando(a, 2, 1);
    EXPECT_EQ(r.pixel(0, 0)[0], 33);   // (0 + 100/2) / 1.5
    EXPECT_EQ(r.pixel(1, 0)[0], 167);  // (100/2 + 200) / 1.5
    EXPECT_EQ(r.pixel(1, 0)[3], 255);
    // 2×2 → 1×1: the plain mean.
    ImagenRgba b(2, 2);
    for (uint32_t i = 0; i < 4; ++i) b.pixeles[i * 4] = static_cast<uint8_t>(i * 40);
    EXPECT_EQ(reducir_promediando(b, 1, 1).pixel(0, 0)[0], 60);
}

// ---- Send row ----

TEST_F(TerminalTest, FilaDeEnvio) {
    prueba::AsistidoFalso asistido(rt.ejecutor(), mesa->compartido,
                                   [](const std::string&) { return std::optional(res("ok", 0)); });
    con_llave();
    cuadros(2);
    EXPECT_TRUE(pantalla().hay("Pregunte o pida algo a la IA"));
    // Blank text: nothing.
    enviar("   ");
    EXPECT_TRUE(consola().empty());
    mesa->consola.texto_terminal.clear();

    // "IA" while the run goes on: Enter keeps the text.
    enviar("primero");  // no reply scripted: the run waits
    ASSERT_TRUE(cuando([](Estado& e) { return e.asistente.ia_pensando; }));
    cuadros(2);
    enviar("segundo");
    EXPECT_EQ(mesa->consola.texto_terminal, "segundo");
    EXPECT_EQ(consola().size(), 1u);

    // "Comando" always sends, and the field takes the focus back.
    mesa->consola.modo_ia = false;
    mesa->consola.texto_terminal.clear();
    enviar("uname -a");
    ASSERT_TRUE(cuando([](Estado& e) { return e.asistente.consola.size() == 2; }));
    EXPECT_TRUE(mesa->consola.texto_terminal.empty());
    cuadros(2);
    escribir("id");
    EXPECT_EQ(mesa->consola.texto_terminal, "id");
    enter();
    ASSERT_TRUE(cuando([](Estado& e) { return e.asistente.consola.size() == 3; }));
    EXPECT_EQ(paso(2)->comando, "id");
    EXPECT_TRUE(pantalla().hay("Comando para el equipo"));
}

TEST_F(TerminalTest, ElCampoEnfocadoLlevaElContornoVerde) {
    // The leftmost green vertex: the send button alone, or the outline too.
    auto verde_mas_a_la_izquierda = [] {
        float x = FLT_MAX;
        ImDrawData* d = ImGui::GetDrawData();
        for (int i = 0; i < d->CmdListsCount; ++i)
            for (const ImDrawVert& v : d->CmdLists[i]->VtxBuffer)
                if (v.col == color::VERDE) x = std::min(x, v.pos.x);
        return x;
    };
    cuadros(2);
    EXPECT_GT(verde_mas_a_la_izquierda(), 420.0f - 60.0f);
    enfocar_campo();
    EXPECT_LT(verde_mas_a_la_izquierda(), 20.0f);
}

// ---- The whole road in one process ----

// The panel with the real provider code over TLS to the fake Anthropic
// server, and a helped side that runs each command in a real shell.
TEST_F(TerminalTest, PreguntaComandoDeConsultaYUnCambioRechazado) {
    ASSERT_GE(sodium_init(), 0);
    prueba::certificados_de_prueba();
    uint8_t azar[8];
    randombytes_buf(azar, sizeof azar);
    std::string ficha;
    for (uint8_t b : azar) ficha += "0123456789abcdef"[b >> 4], ficha += "0123456789abcdef"[b & 15];
    const auto casa = entorno.raiz() / "asistido";
    std::filesystem::create_directories(casa);
    prueba::escribir(casa / "marca.txt", ficha);
    const std::string leer = "cat " + (casa / "marca.txt").string();
    const std::string tocar = "touch " + (casa / "no.txt").string();

    auto uso = [](const std::string& id, const std::string& comando, const std::string& motivo) {
        json u = {{"type", "tool_use"},
                  {"id", id},
                  {"name", "ejecutar_comando"},
                  {"input", {{"comando", comando}, {"motivo", motivo}}}};
        return json{
            {"type", "message"}, {"role", "assistant"}, {"content", json::array({u})}, {"stop_reason", "tool_use"}}
            .dump();
    };
    auto texto = [](const std::string& t) {
        json c = {{"type", "text"}, {"text", t}};
        return json{
            {"type", "message"}, {"role", "assistant"}, {"content", json::array({c})}, {"stop_reason", "end_turn"}}
            .dump();
    };
    prueba::ProveedorFalso falso([&](const auto& p) {
        prueba::RespuestaFalsa r;
        switch (json::parse(p.body())["messages"].size()) {
            case 1:
                r.cuerpo = uso("toolu_1", leer, "Leer la marca.");
                break;
            case 3:
                r.cuerpo = texto("La marca dice " + ficha + ".");
                break;
            case 5:
                r.cuerpo = uso("toolu_2", tocar, "Crear el archivo.");
                break;
            default:
                r.cuerpo = texto("Entendido.");
                break;
        }
        return r;
    });
    prueba::UrlProveedor url_claude(Proveedor::Claude, falso.base());
    servicios = servicios_asistente(rt.bloqueante());
    prueba::AsistidoFalso asistido(rt.ejecutor(), mesa->compartido,
                                   [](const std::string& c) { return std::optional(correr_en_shell(c)); });

    // The key as the program reads it at start.
    const std::string llave = "sk-ant-prueba-0123456789";
    ASSERT_TRUE(guardar_llave_ia(Proveedor::Claude, llave));
    mesa->asistente.llave_ia = leer_llave_ia(Proveedor::Claude);
    ASSERT_EQ(mesa->asistente.llave_ia, llave);
    mesa->ajustes.ia = Config{Proveedor::Claude, "claude-opus-5"};
    mesa->consola.modo_ia = true;

    enviar("¿Qué dice la marca?");
    ASSERT_TRUE(falso.esperar(2));
    ASSERT_TRUE(fin_de_corrida());
    auto pedidos = falso.peticiones();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[0]["x-api-key"], llave);
    const std::string sistema = json::parse(pedidos[0].body())["system"].dump();
    EXPECT_NE(sistema.find("EQUIPO-AYUDADO"), std::string::npos) << sistema;
    EXPECT_NE(sistema.find("sh (Linux/macOS)"), std::string::npos) << sistema;
    const json resultado = json::parse(pedidos[1].body())["messages"].back()["content"][0];
    EXPECT_EQ(resultado, json({{"type", "tool_result"},
                               {"tool_use_id", "toolu_1"},
                               {"content", "[código de salida 0]\n" + ficha},
                               {"is_error", false}}));
    // The card: command box, output box, dark-green "Hecho", no waiting.
    cuadros(2);
    auto t = pantalla();
    ASSERT_TRUE(t.hay("Hecho"));
    EXPECT_EQ(t.primero("Hecho")->color, rgb(0x0b5d29));
    EXPECT_TRUE(t.hay(ficha));
    EXPECT_TRUE(t.hay("La marca dice " + ficha + "."));
    EXPECT_FALSE(t.hay("Esperando su aprobación"));
    auto c = colores();
    EXPECT_TRUE(c.contains(color::FONDO_REMOTO));
    EXPECT_TRUE(c.contains(color::PANEL));

    // A change waits for the technician; "Rechazar" keeps it from running.
    enviar("Crea el archivo.");
    ASSERT_TRUE(cuando([](Estado& e) { return !e.asistente.aprobaciones_pendientes.empty(); }));
    cuadros(2);
    t = pantalla();
    ASSERT_TRUE(t.hay("Esperando su aprobación"));
    EXPECT_EQ(t.primero("Esperando su aprobación")->color, color::AMBAR);
    EXPECT_EQ(asistido.recibidos(), std::vector<std::string>{leer});
    EXPECT_FALSE(std::filesystem::exists(casa / "no.txt"));
    ASSERT_TRUE(clic_en("Rechazar"));
    ASSERT_TRUE(falso.esperar(4));
    ASSERT_TRUE(fin_de_corrida());
    const json rechazo = json::parse(falso.peticiones()[3].body())["messages"].back()["content"][0];
    EXPECT_EQ(rechazo["tool_use_id"], "toolu_2");
    EXPECT_EQ(rechazo["is_error"], true);
    EXPECT_EQ(rechazo["content"], "El técnico rechazó el comando; no se ejecutó.");
    EXPECT_FALSE(std::filesystem::exists(casa / "no.txt"));
    EXPECT_EQ(asistido.recibidos(), std::vector<std::string>{leer});
}

}  // namespace
}  // namespace brinvel

// brinvel-selector: the system's file-open dialog for brinvel. Writes the
// chosen absolute paths to stdout, each ended by a NUL byte.
// Exit status: 0 chosen, 1 cancelled, 2 error.
//
//   brinvel-selector [--padre <X11 window id>]
#include "linea/ordenes.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int ELEGIDO = 0, CANCELADO = 1, FALLO = 2;

// Makes the dialog transient for brinvel's window, so that it stays above it.
void sobre_la_ventana(GtkWidget* dialogo, unsigned long padre) {
    GdkDisplay* pantalla = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(pantalla)) return;
    gtk_widget_realize(dialogo);
    GdkWindow* ajena = gdk_x11_window_foreign_new_for_display(pantalla, static_cast<Window>(padre));
    if (!ajena) return;
    gdk_window_set_transient_for(gtk_widget_get_window(dialogo), ajena);
    g_object_unref(ajena);
}

}  // namespace

int main(int argc, char** argv) {
    const brinvel::DescripcionOrden descripcion{
        "brinvel-selector",
        BRINVEL_VERSION,
        "[opciones]",
        {{"padre", "VENTANA", "ventana X11 (número) sobre la que se abre el diálogo"}}};
    auto orden = brinvel::leer_orden(argc, argv, descripcion);
    if (auto* fin = std::get_if<brinvel::FinOrden>(&orden)) return fin->estado == 0 ? 0 : FALLO;
    unsigned long padre = 0;
    for (const auto& [nombre, valor] : std::get<brinvel::OrdenLeida>(orden).opciones) {
        char* fin = nullptr;
        padre = std::strtoul(valor.c_str(), &fin, 10);
        if (valor.empty() || *fin != '\0') return brinvel::error_de_uso(descripcion, "ventana no válida: " + valor);
    }
    // No accessibility bus for a one-shot dialog.
    setenv("NO_AT_BRIDGE", "1", 1);
    if (!gtk_init_check(&argc, &argv)) return FALLO;

    GtkWidget* dialogo =
        gtk_file_chooser_dialog_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, g_dgettext("gtk30", "_Cancel"),
                                    GTK_RESPONSE_CANCEL, g_dgettext("gtk30", "_Open"), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialogo), TRUE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialogo), TRUE);
    if (padre != 0) sobre_la_ventana(dialogo, padre);

    int salida = CANCELADO;
    if (gtk_dialog_run(GTK_DIALOG(dialogo)) == GTK_RESPONSE_ACCEPT) {
        salida = ELEGIDO;
        GSList* elegidos = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialogo));
        for (GSList* l = elegidos; l; l = l->next) {
            const char* ruta = static_cast<const char*>(l->data);
            if (std::fwrite(ruta, 1, std::strlen(ruta) + 1, stdout) != std::strlen(ruta) + 1) salida = FALLO;
        }
        g_slist_free_full(elegidos, g_free);
        if (std::fflush(stdout) != 0) salida = FALLO;
    }
    gtk_widget_destroy(dialogo);
    return salida;
}

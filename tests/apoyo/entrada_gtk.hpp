// A GTK 3 entry (python3-gi) with the keyboard focus, with GTK's own input
// method.
#pragma once

#include "entrada_python.hpp"

namespace prueba {

class EntradaGtk : public EntradaPython {
public:
    static bool disponible() {
        return importa("import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk");
    }
    EntradaGtk() : EntradaPython(GUION, {{"GTK_IM_MODULE", std::nullopt}, {"NO_AT_BRIDGE", "1"}}) {}

private:
    static constexpr const char* GUION = R"(
import gi
gi.require_version('Gtk', '3.0')
gi.require_version('Gdk', '3.0')
from gi.repository import Gtk, Gdk, GLib
w = Gtk.Window()
w.move(0, 0)
w.set_default_size(700, 80)
e = Gtk.Entry()
w.add(e)
informar, al_cambiar = informador(e.get_text)
def mostrada(*a):
    # The keyboard description loaded now, as after a person's first key.
    Gdk.Keymap.get_for_display(Gdk.Display.get_default()).get_entries_for_keyval(Gdk.KEY_space)
    w.get_window().focus(Gdk.CURRENT_TIME)
    e.grab_focus()
    return False
listo = [False]
def enfocada(*a):
    if not listo[0]:
        listo[0] = True
        print('listo', file=sys.stderr, flush=True)
        informar()
        e.connect('changed', al_cambiar)
        GLib.timeout_add(20, informar)
    return False
w.connect('map-event', mostrada)
w.connect('focus-in-event', enfocada)
w.show_all()
Gtk.main()
)";
};

}  // namespace prueba

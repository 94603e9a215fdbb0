// A Tk entry (python3-tk) with the keyboard focus.
#pragma once

#include "entrada_python.hpp"

namespace prueba {

class EntradaTk : public EntradaPython {
public:
    static bool disponible() { return importa("import tkinter"); }
    EntradaTk() : EntradaPython(GUION) {}

private:
    static constexpr const char* GUION = R"(
import tkinter as tk
r = tk.Tk()
r.geometry('700x80+0+0')
v = tk.StringVar()
e = tk.Entry(r, textvariable=v, width=90)
e.pack()
informar, al_cambiar = informador(v.get)
def repasar():
    informar()
    r.after(20, repasar)
def listo():
    # The keyboard description loaded now, as after a person's first key:
    # a map change made while Tk loads it at its first key event is missed.
    r.event_generate('<KeyPress-space>', when='now')
    r.event_generate('<KeyRelease-space>', when='now')
    e.focus_force()
    r.update()
    print('listo', file=sys.stderr, flush=True)
    v.trace_add('write', al_cambiar)
    repasar()
r.after(200, listo)
r.mainloop()
)";
};

}  // namespace prueba

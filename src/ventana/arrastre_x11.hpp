// Files being dragged over the window, before they are dropped. GLFW answers
// the drag-and-drop protocol (XDND) itself and reports only the drop; this
// sees the protocol's client messages as Xlib reads them off the wire, before
// GLFW handles them, and keeps whether a drag that offers files is over the
// window. One window per process.
// GLFW reports each drag position as a pointer move, so its moves cannot tell
// when a drag is over; the server's own pointer events can: while a drag is
// under way its source holds the pointer and the window gets none, so one that
// comes ends a drag whose source went away without saying so.
#pragma once

#include <X11/Xlib.h>

namespace brinvel {

class VigiaArrastre {
public:
    VigiaArrastre(Display* d, Window ventana);
    ~VigiaArrastre();
    VigiaArrastre(const VigiaArrastre&) = delete;
    VigiaArrastre& operator=(const VigiaArrastre&) = delete;

    // A drag that offers files is over the window (main thread).
    bool arrastrando();
    // Called from the wire conversion (display lock held: no Xlib calls).
    void anotar(const XClientMessageEvent& e);
    void anotar_puntero(Window w) {
        if (w == ventana_) en_curso_ = false;
    }

private:
    Display* d_;
    Window ventana_;
    Atom enter_, position_, leave_, drop_, lista_tipos_, uri_;
    bool en_curso_ = false;
    bool con_archivos_ = false;
    bool tipos_por_leer_ = false;  // the offer lists its types in a property of the source
    Window fuente_ = 0;
};

}  // namespace brinvel

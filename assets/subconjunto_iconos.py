#!/usr/bin/python3
"""Builds the icon font the screens use: a subset of an installed icon font
holding only the glyphs listed in MAPA, each answering at the code point the
screens ask for.

    subconjunto_iconos.py ORIGEN SALIDA

The output font keeps the source's name table (and so its licence notice).
"""
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

# Code point used by the screens -> code point of the closest glyph in the
# source font (Material Icons names in the comments).
MAPA = {
    0xE036: 0xE5D5,  # refresh: new key
    0xE042: 0xE5C8,  # arrow_forward: main action button
    0xE16E: 0xE0CB,  # chat_bubble_outline: chat
    0xE182: 0xE5CA,  # check: copied, ticked
    0xE196: 0xE14D,  # content_copy: copy
    0xE256: 0xE2C8,  # folder_open: files
    0xE270: 0xE8B8,  # settings
    0xE326: 0xE029,  # mic: microphone open
    0xE328: 0xE02B,  # mic_off: microphone closed
    0xE396: 0xE163,  # send
    0xE3E8: 0xE8FD,  # help_outline
    0xE4F6: 0xE5CD,  # close
    0xEC54: 0xF0FF,  # cleaning_services: clear the list
}


def main(origen: str, salida: str) -> int:
    fuente = TTFont(origen)
    cmap = fuente.getBestCmap()
    faltan = [hex(o) for o in MAPA.values() if o not in cmap]
    if faltan:
        print("faltan glifos en la fuente de origen:", ", ".join(faltan), file=sys.stderr)
        return 1

    opciones = subset.Options()
    opciones.layout_features = []  # no ligatures: glyphs are asked for by code point
    opciones.name_IDs = ["*"]
    opciones.name_languages = ["*"]
    opciones.notdef_outline = True
    opciones.drop_tables += ["GSUB", "GPOS", "GDEF"]
    sub = subset.Subsetter(opciones)
    sub.populate(unicodes=sorted(set(MAPA.values())))
    sub.subset(fuente)

    # Answer at the screens' code points instead of the source's.
    nombres = {destino: cmap[origen_cp] for destino, origen_cp in MAPA.items()}
    for tabla in fuente["cmap"].tables:
        if tabla.isUnicode():
            tabla.cmap = dict(nombres)
    fuente.save(salida)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print("uso: subconjunto_iconos.py ORIGEN SALIDA", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))

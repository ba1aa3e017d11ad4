#!/usr/bin/python3
"""Builds the shell's icon fonts.

element_icons.ttf: family "element_icons", one glyph per SVG in element_icons/, named
"<code point>-<name>.svg" (a 1024 x 1024 view box, filled paths only).

fa-Free.ttf and fa-Brands.otf: Debian's Fork Awesome font under the family names
"Font Awesome 5 Free" and "Font Awesome 5 Brands" (the code points the views use are the same),
plus the glyphs of font_awesome_extra/ that Fork Awesome lacks.

usage: build_icon_fonts.py <fork-awesome.ttf> <output folder>
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.svgLib.path import SVGPath
from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
VIEW_BOX = 1024.0


def svg_glyphs(folder):
    """(code point, glyph name, path of the SVG) for every SVG of the folder, by code point."""
    found = []
    for entry in sorted(os.listdir(folder)):
        if not entry.endswith(".svg"):
            continue
        code, _, name = entry[:-4].partition("-")
        found.append((int(code, 16), "uni%04X" % int(code, 16), os.path.join(folder, entry)))
    return found


def draw_svg(svg_file, units_per_em, ascent):
    """A TrueType glyph of the SVG, scaled to the em and flipped so that the view box top is the ascent."""
    pen = TTGlyphPen(None)
    scale = units_per_em / VIEW_BOX
    SVGPath(svg_file).draw(TransformPen(pen, (scale, 0, 0, -scale, 0, ascent)))
    return pen.glyph()


def build_element_icons(out_file):
    upm, ascent, descent = 1024, 896, -128
    glyphs_found = svg_glyphs(os.path.join(HERE, "element_icons"))
    order = [".notdef", "space"] + [name for _, name, _ in glyphs_found]
    fb = FontBuilder(upm, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x20: "space", **{code: name for code, name, _ in glyphs_found}})
    pen = TTGlyphPen(None)
    glyphs = {".notdef": pen.glyph(), "space": TTGlyphPen(None).glyph()}
    for _, name, svg in glyphs_found:
        glyphs[name] = draw_svg(svg, upm, ascent)
    fb.setupGlyf(glyphs)
    metrics = {}
    for name in order:
        g = fb.font["glyf"][name]
        metrics[name] = (upm, getattr(g, "xMin", 0))
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ascent, descent=descent)
    fb.setupNameTable({"familyName": "element_icons", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=ascent, sTypoDescender=descent, usWinAscent=ascent, usWinDescent=-descent)
    fb.setupPost()
    fb.save(out_file)


def build_awesome(source, family, out_file):
    font = TTFont(source)
    postscript = family.replace(" ", "")
    for record in font["name"].names:
        if record.nameID in (1, 4, 16):
            record.string = family
        elif record.nameID == 3:
            record.string = family + " Regular"
        elif record.nameID == 6:
            record.string = postscript
    upm = font["head"].unitsPerEm
    ascent = font["hhea"].ascent
    order = font.getGlyphOrder()
    cmap_tables = [t for t in font["cmap"].tables if t.isUnicode()]
    for code, name, svg in svg_glyphs(os.path.join(HERE, "font_awesome_extra")):
        if any(code in t.cmap for t in cmap_tables):
            continue
        glyph = draw_svg(svg, upm, ascent)
        order.append(name)
        font.setGlyphOrder(order)
        font["glyf"][name] = glyph
        font["hmtx"][name] = (upm, getattr(glyph, "xMin", 0))
        for t in cmap_tables:
            t.cmap[code] = name
    font.save(out_file)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    build_element_icons(os.path.join(out_dir, "element_icons.ttf"))
    build_awesome(source, "Font Awesome 5 Free", os.path.join(out_dir, "fa-Free.ttf"))
    build_awesome(source, "Font Awesome 5 Brands", os.path.join(out_dir, "fa-Brands.otf"))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the placeholder images of the built-in icon themes and their resource file.

The names come from the icon catalogue (lib/libtamsor/src/util/icons.cpp), so the
themes always hold exactly the catalogue's names. Each placeholder is a small
square in a colour derived from its name; the dark theme inherits them all.
Run again after the catalogue changes.
"""
import colorsys
import hashlib
import pathlib
import re

here = pathlib.Path(__file__).resolve().parent
catalogue = here.parents[1] / "lib" / "libtamsor" / "src" / "util" / "icons.cpp"
table = re.search(r"iconNames = \{(.*?)\};", catalogue.read_text(), re.S).group(1)
names = re.findall(r'"([a-z0-9-]+)"', table)
assert len(names) == len(set(names)) == 186, len(names)

SVG = ('<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">'
       '<rect x="1.5" y="1.5" width="13" height="13" rx="2" fill="{fill}" stroke="#555"/>'
       '<path d="M4 {a}L12 {b}" stroke="#fff" stroke-width="2"/></svg>\n')


def placeholder(name):
    digest = hashlib.sha1(name.encode()).digest()
    red, green, blue = colorsys.hls_to_rgb(digest[0] / 256, 0.55, 0.55)
    fill = "#%02x%02x%02x" % (round(red * 255), round(green * 255), round(blue * 255))
    return SVG.format(fill=fill, a=4 + digest[1] % 9, b=4 + digest[2] % 9)


THEME = """[Icon Theme]
Name={name}
Comment=Built-in icons (placeholders)
{inherits}Directories=scalable

[scalable]
Size=16
MinSize=8
MaxSize=512
Type=Scalable
"""

light = here / "kestrune-light"
(light / "scalable").mkdir(parents=True, exist_ok=True)
for old in (light / "scalable").glob("*.svg"):
    old.unlink()
for name in names:
    (light / "scalable" / f"{name}.svg").write_text(placeholder(name))
(light / "index.theme").write_text(THEME.format(name="kestrune-light", inherits=""))
dark = here / "kestrune-dark"
dark.mkdir(exist_ok=True)
(dark / "index.theme").write_text(THEME.format(name="kestrune-dark", inherits="Inherits=kestrune-light\n"))

files = ["kestrune-light/index.theme", "kestrune-dark/index.theme"]
files += [f"kestrune-light/scalable/{name}.svg" for name in sorted(names)]
lines = ['<!DOCTYPE RCC><RCC version="1.0">', '<qresource prefix="/icons">']
lines += [f"    <file>{f}</file>" for f in files]
lines += ["</qresource>", "</RCC>", ""]
(here / "icons.qrc").write_text("\n".join(lines))

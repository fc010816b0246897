#!/usr/bin/env bash
# Checks that every colour the program shows comes from the theme's palettes: no colour literal in the
# C++ sources outside the theme code (src/app/ThemeSheet.*), every colour the C++ asks the theme for
# (ThemeSheet::colour("name")) is in both palettes, and every palette colour is used by the style
# sheet or by the C++. Prints each fault with its file and line and exits 1 when there is one.
# Comments are not looked at.
#
#   tools/check-colours.sh [source-root]     (default: the src folder next to this script)
set -u

root="${1:-$(cd "$(dirname "$0")/.." && pwd)/src}"
themes="$root/ui/resources/theme"
if [ ! -d "$root" ] || [ ! -f "$themes/style.css" ]; then
    echo "check-colours: no sources or style sheet under $root" >&2
    exit 2
fi

# The code with its comments dropped, as "file:line:text".
code_lines() {
    find "$root" -type f \( -name '*.cpp' -o -name '*.h' \) ! -path "$root/app/ThemeSheet.*" -print0 |
        xargs -0 -r awk '
            FNR == 1 { block = 0 }
            {
                line = $0; out = ""
                while (line != "") {
                    if (block) {
                        end = index(line, "*/")
                        if (end == 0) { line = ""; break }
                        line = substr(line, end + 2); block = 0
                    } else {
                        start = index(line, "/*"); lc = index(line, "//")
                        if (lc > 0 && (start == 0 || lc < start)) { out = out substr(line, 1, lc - 1); line = ""; break }
                        if (start == 0) { out = out line; line = ""; break }
                        out = out substr(line, 1, start - 1); line = substr(line, start + 2); block = 1
                    }
                }
                if (out != "") print FILENAME ":" FNR ":" out
            }'
}

status=0
code=$(code_lines)

# Colour literals: "#rgb"/"#rrggbb"/"#aarrggbb" in a string, rgb()/rgba(), QColor from numbers or a
# string, and Qt's named colours (Qt::transparent is no colour and stays allowed).
literals=$(printf '%s\n' "$code" | grep -E \
    -e '"[^"]*#[0-9A-Fa-f]{3}([0-9A-Fa-f]{3}([0-9A-Fa-f]{2})?)?([^0-9A-Za-z_][^"]*)?"' \
    -e 'rgba?[[:space:]]*\(' \
    -e 'QColor[[:space:]]*[({][[:space:]]*(0x|[0-9]|"|QStringLiteral|QLatin1String|Qt::)' \
    -e 'QColor::from(Rgb|Hsv|Hsl|Cmyk|String)' \
    -e 'Qt::(white|black|red|darkRed|green|darkGreen|blue|darkBlue|cyan|darkCyan|magenta|darkMagenta|yellow|darkYellow|gray|darkGray|lightGray|color0|color1)\b')
# A window class name such as "#32770" is no colour: five digits or more are not one of the forms.
literals=$(printf '%s\n' "$literals" | grep -v -E '"#[0-9]{5,}"' | sed '/^$/d')
if [ -n "$literals" ]; then
    echo "check-colours: colour literals in C++ (take them from the palettes):"
    printf '%s\n' "$literals"
    status=1
fi

palette_names() { sed -n 's/^@\([A-Za-z][A-Za-z0-9-]*\)[[:space:]]*:.*/\1/p' "$1" | sort -u; }
night=$(palette_names "$themes/night/palette.css")
dark=$(palette_names "$themes/dark/palette.css")
if [ "$night" != "$dark" ]; then
    echo "check-colours: the palettes name different colours:"
    diff <(printf '%s\n' "$night") <(printf '%s\n' "$dark")
    status=1
fi

asked=$(printf '%s\n' "$code" | grep -oE 'ThemeSheet::colour\([[:space:]]*(QStringLiteral|QLatin1String)?\(?"[A-Za-z][A-Za-z0-9-]*"' |
    sed -E 's/.*"([^"]*)"$/\1/' | sort -u)
for name in $asked; do
    if ! printf '%s\n' "$night" | grep -qx -- "$name"; then
        echo "check-colours: the code asks for the colour \"$name\", which no palette has"
        status=1
    fi
done
sheet_names=$(grep -oE '@[A-Za-z][A-Za-z0-9-]*' "$themes/style.css" | cut -c2- | sort -u)
# Names the code writes out whole ("status-on"), or makes from a stem and a part ("toast-%1-" with
# "text" for "toast-error-text").
quoted=$(printf '%s\n' "$code" | grep -oE '"[a-z][a-z0-9-]*(%1-)?"' | tr -d '"' | sort -u)
for name in $night; do
    stem=$(printf '%s' "$name" | sed -E 's/^([a-z0-9]+)-[a-z0-9]+-.*/\1-%1-/')
    if printf '%s\n' "$quoted" | grep -qx -- "$name"; then continue; fi
    if [ "$stem" != "$name" ] && printf '%s\n' "$quoted" | grep -qx -- "$stem"; then continue; fi
    if ! printf '%s\n%s\n' "$sheet_names" "$asked" | grep -qx -- "$name"; then
        echo "check-colours: the palette colour \"$name\" is used by neither the style sheet nor the code"
        status=1
    fi
done
exit $status

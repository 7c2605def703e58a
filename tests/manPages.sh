#!/usr/bin/env bash
# manPages.sh PAGE PROGRAM [PAGE PROGRAM...]: each manual page formats without a warning from man
# and groff, and names every option that its program's --help lists, and every action of the key
# file's "ACTION: ...;" list where --help has one (the build turns --help into the page: none may
# be lost on the way).
set -euo pipefail
if ! command -v man >/dev/null; then
    echo "man is not installed (Debian: man-db): the manual pages cannot be checked"
    exit 77
fi
fail=0
while [ $# -ge 2 ]; do
    page=$1 program=$2
    shift 2
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || {
        echo "FAIL: man cannot format $page: $warnings"
        fail=1
        continue
    }
    if [ -n "$warnings" ]; then
        echo "FAIL: $page formats with warnings:"
        echo "$warnings"
        fail=1
    fi
    # Wide enough that no line is broken or hyphenated, in plain ASCII.
    text=$(MANWIDTH=1000 man -E ascii -l "$page" 2>/dev/null)
    mapfile -t options < <("$program" --help | grep -oE '^ {1,4}-[^ ]*' | sed 's/^ *//; s/,$//' | sort -u)
    [ ${#options[@]} -gt 0 ] || { echo "FAIL: $program --help lists no option"; fail=1; }
    for option in "${options[@]}"; do
        grep -qE -- "(^|[^-[:alnum:]])${option}([^-[:alnum:]]|\$)" <<<"$text" ||
            { echo "FAIL: $page does not name $option, which $program --help lists"; fail=1; }
    done
    # The key file's actions: the words after "ACTION:" up to the one ending in ";", as pelmora
    # --help lists them; each must stand in the page as a word of its own.
    mapfile -t actions < <("$program" --help | tr -s ' \n' '\n\n' | sed -n '/^ACTION:$/,/;$/p' | sed '1d; s/;$//')
    for action in "${actions[@]}"; do
        grep -qE -- "(^|[^-[:alnum:]])${action}([^-[:alnum:]]|\$)" <<<"$text" ||
            { echo "FAIL: $page does not name the key-file action $action, which $program --help lists"; fail=1; }
    done
    echo "$page: formats without warnings and names ${#options[@]} options and ${#actions[@]} key-file actions of $program --help"
done
exit $fail

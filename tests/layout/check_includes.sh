#!/bin/sh
# The include rule of the program's folders, checked on every test run.  The folders
# stack; each includes only its own headers and those of the folders below it:
#
#   app/                         the shell: start-up, shut-down, pages, callbacks, the
#                                command line, the link start (and sim/, built in)
#   live/  recorder/  calib/     peers: none includes another
#   params/                      the parameter sets: transfer, panel mapping, the file
#   link/                        the sensor link
#   state/                       the shared state and the user interface's shared rules
#   platform/    plant/          the runtime (Qt) and the plant link (MQTT); each
#                                includes only itself, plant/ no Qt either
#
# sim/ (the simulated sensor) includes nothing of the program.  tests/, bench/ and
# fuzz/ may include anything.
#
# Usage: check_includes.sh SOURCE_ROOT.  Prints every include that breaks the rule and
# fails when there is one.
root=${1:-.}
cd "$root" || exit 2
bad=0

# The program's folders; an include whose first part is none of them (a Qt header,
# a system header) is not the rule's business.
folders="platform plant state link params live recorder calib app sim"

# What each folder may include besides itself.
below() {
    case "$1" in
    platform | plant | sim) echo "" ;;
    state) echo "platform plant" ;;
    link) echo "platform plant state" ;;
    params) echo "platform plant state link" ;;
    live | recorder | calib) echo "platform plant state link params" ;;
    app) echo "platform plant state link params live recorder calib sim" ;;
    esac
}

report() {
    echo "$1: $2"
    bad=1
}

# Every "folder/..." or <folder/...> include of a file, one "folder/file" a line.
includes() {
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]\([^">]*\)[">].*/\1/p' "$1"
}

for dir in $folders; do
    [ -d "$dir" ] || continue
    allowed="$dir $(below "$dir")"
    for f in $(find "$dir" -name '*.h' -o -name '*.cpp' | sort); do
        for inc in $(includes "$f"); do
            top=${inc%%/*}
            [ "$top" = "$inc" ] && continue
            case " $folders " in *" $top "*) ;; *) continue ;; esac
            case " $allowed " in
            *" $top "*) ;;
            *) report "$f" "includes $inc ($dir/ includes only ${allowed% })" ;;
            esac
        done
    done
done

[ -d plant ] && for f in $(find plant -name '*.h' -o -name '*.cpp' | sort); do
    if grep -q '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$f"; then
        report "$f" "includes Qt (plant/ is the standard library and libmosquitto only)"
    fi
done

[ "$bad" = 0 ] && echo "include rule kept"
exit $bad

#!/bin/sh
# The include rule of the program's folders, checked on every test run.
#
#   platform/  speaks to the runtime (Qt) and knows nothing of the program: it includes
#              only its own headers, none of app/ link/ params/ live/ recorder/ calib/.
#   link/      the sensor link in two layers.  The lower layer (every link file but
#              com232.cpp: frames, receive path, waits, the exchange helper,
#              identification, block reads) is used by all the areas above it and so
#              includes none of them: nothing of params/ live/ recorder/ calib/, and
#              of app/ only the shared state and the control ids (app/globals.h,
#              app/controls.h).  link/com232.cpp, the link start, is the one link
#              source that reaches up (it fetches the parameter sets and the stored
#              threshold, and starts the port ring's help).
#   plant/     the link to the plant (MQTT): the standard library and libmosquitto, no
#              Qt and nothing of the program; it includes only its own headers.
#
# Usage: check_includes.sh SOURCE_ROOT.  Prints every include that breaks the rule and
# fails when there is one.
root=${1:-.}
cd "$root" || exit 2
bad=0

report() {
    echo "$1: $2"
    bad=1
}

# "#include "folder/..." lines of a file, one folder/file per line
includes() {
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$1"
}

for f in platform/*.h platform/*.cpp; do
    [ -f "$f" ] || continue
    for inc in $(includes "$f"); do
        case "$inc" in
        platform/*) ;;
        */*) report "$f" "includes $inc (platform/ includes no other folder of the program)" ;;
        esac
    done
done

for f in link/*.h link/*.cpp; do
    [ -f "$f" ] || continue
    [ "$f" = link/com232.cpp ] && continue
    for inc in $(includes "$f"); do
        case "$inc" in
        app/globals.h | app/controls.h) ;;
        params/* | live/* | recorder/* | calib/* | app/*)
            report "$f" "includes $inc (only link/com232.cpp reaches up from the link)" ;;
        esac
    done
done

for f in plant/*.h plant/*.cpp; do
    [ -f "$f" ] || continue
    for inc in $(includes "$f"); do
        case "$inc" in
        plant/*) ;;
        *) report "$f" "includes $inc (plant/ includes no other folder of the program)" ;;
        esac
    done
    if grep -q '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$f"; then
        report "$f" "includes Qt (plant/ is the standard library and libmosquitto only)"
    fi
done

[ "$bad" = 0 ] && echo "include rule kept"
exit $bad

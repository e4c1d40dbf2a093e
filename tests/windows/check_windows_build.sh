#!/bin/sh
# Compiles every source of the program for Windows, syntax only, with the mingw-w64
# compiler against the Qt headers of this machine: a Windows branch (#ifdef _WIN32) that
# does not compile fails here, on Linux, long before a Windows build is tried.
#
#   check_windows_build.sh COMPILER SOURCE_DIR QT_HEADERS WORK_DIR HEADER...
#
# COMPILER    the mingw-w64 C++ compiler; empty when it is not installed (the check is
#             then skipped: exit 77)
# SOURCE_DIR  the project; its program sources are every .cpp outside sim/, tests/,
#             bench/, fuzz/ and build folders (a folder with a CMakeCache.txt)
# QT_HEADERS  the folder of Qt's headers (QtCore/, QtWidgets/, ... below it)
# WORK_DIR    a folder of the build for the copied headers
# HEADER...   third-party headers that sit among the Linux C headers (/usr/include):
#             each is copied into a folder of its own, so that the compiler finds them
#             without seeing the Linux headers beside them
set -u
cxx=$1
src=$2
qt=$3
work=$4
shift 4

if [ -z "$cxx" ] || ! command -v "$cxx" >/dev/null 2>&1; then
    echo "no mingw-w64 compiler (g++-mingw-w64-x86-64-posix): the Windows check is skipped"
    exit 77
fi

rm -rf "$work"
mkdir -p "$work/include" "$work/logs"
for h in "$@"; do
    cp "$h" "$work/include/" || exit 1
done

# the program's folders: every folder of the project but the simulated sensor, the
# tests, the benchmarks, the fuzz targets and build folders
: >"$work/sources"
for d in "$src"/*/; do
    case $(basename "$d") in sim | tests | bench | fuzz) continue ;; esac
    [ -f "$d/CMakeCache.txt" ] && continue
    find "$d" -name '.*' -prune -o -name '*.cpp' -print >>"$work/sources"
done
sort -o "$work/sources" "$work/sources"
count=$(wc -l <"$work/sources")
if [ "$count" -eq 0 ]; then
    echo "no program sources found below $src"
    exit 1
fi

jobs=$(nproc 2>/dev/null || echo 4)
[ "$jobs" -gt 8 ] && jobs=8
export cxx src qt work
# one compiler per source, a few at a time; each leaves its messages in a log of its own
tr '\n' '\0' <"$work/sources" | xargs -0 -P "$jobs" -n 1 sh -c '
    f=$1
    set -- -std=c++20 -fsyntax-only -Wall -Wextra -Wshadow -Werror
    # as a Windows build of the program with Qt'"'"'s MinGW kit defines them
    set -- "$@" -DUNICODE -D_UNICODE -DWIN32 -DWIN64 -DMINGW_HAS_SECURE_API=1
    set -- "$@" "-DQTAM_DATA_REL=\"../share/qtam-vuroz\"" "-DQTAM_DATA_DIR=\"C:/qtam-vuroz/share/qtam-vuroz\""
    set -- "$@" -I "$src" -isystem "$work/include" -isystem "$qt"
    for m in "$qt"/Qt*; do
        [ -d "$m" ] && set -- "$@" -isystem "$m"
    done
    log="$work/logs/$(echo "$f" | tr / _).log"
    "$cxx" "$@" "$f" >"$log" 2>&1 || echo "$f" >>"$work/failed"
' check

if [ -s "$work/failed" ]; then
    echo "These sources do not compile for Windows:"
    sort "$work/failed" | while read -r f; do
        echo "---- $f"
        cat "$work/logs/$(echo "$f" | tr / _).log"
    done
    exit 1
fi
echo "$count program sources compile for Windows (syntax only)"

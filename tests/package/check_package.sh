#!/bin/sh
# The Debian package, as a packager and a line PC see it.
#
#   check_package.sh build CPACK_CONFIG WORK SOURCE_DIR
#       builds the package into WORK (as `cmake --build build --target package` does);
#       its files are exactly tests/package/contents.txt, the program stripped and its
#       debug symbols in the -dbgsym package, the run-time dependencies computed; the
#       version is the same in --version, the man page, the package, its changelog and
#       the README; every page a SEE ALSO names is in the package; lintian shows no
#       error, and each warning it shows is named in the README.
#   check_package.sh root WORK
#       installs the package built by the first into a fresh root (dpkg --root), starts
#       the program from there (--version, info --simulate), and verifies the service
#       unit with systemd-analyze.
set -u
mode=$1
fail=0
bad() { echo "FAIL: $*"; fail=1; }

if [ "$mode" = build ]; then
  config=$2 work=$3 src=$4
  rm -rf "$work" && mkdir -p "$work" || exit 1
  if ! nice -n 10 cpack --config "$config" -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack did not build the package"
    exit 1
  fi
fi
work=${work:-$2}
deb=$(ls "$work"/qtam-vuroz_*.deb 2>/dev/null)
ddeb=$(ls "$work"/qtam-vuroz-dbgsym_*.ddeb 2>/dev/null)
if [ ! -f "$deb" ] || [ ! -f "$ddeb" ]; then
  echo "FAIL: no package and debug-symbols package in $work"
  exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if [ "$mode" = build ]; then
  # the files (the folders follow from them), exactly
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' | sort >"$tmp/contents"
  if ! diff -u "$src/tests/package/contents.txt" "$tmp/contents"; then
    bad "the package's files differ from tests/package/contents.txt (- expected, + in the package)"
  fi

  # the program stripped; its debug symbols in the -dbgsym package under its build id
  dpkg-deb -x "$deb" "$tmp/deb"
  prog="$tmp/deb/usr/bin/qtam-vuroz"
  readelf -S "$prog" | grep -q '\.debug_info' && bad "the packaged program has debug information"
  readelf -S "$prog" | grep -q '\.symtab' && bad "the packaged program has a symbol table"
  id=$(readelf -n "$prog" | sed -n 's/^ *Build ID: *\([0-9a-f]*\)$/\1/p')
  [ -n "$id" ] || bad "the packaged program has no build id"
  dir=$(echo "$id" | cut -c1-2) rest=$(echo "$id" | cut -c3-)
  dpkg-deb -c "$ddeb" >"$tmp/ddeb-contents"
  grep -q "\./usr/lib/debug/\.build-id/$dir/$rest\.debug$" "$tmp/ddeb-contents" ||
    bad "the debug-symbols package has no usr/lib/debug/.build-id/$dir/$rest.debug"
  dpkg-deb -x "$ddeb" "$tmp/ddeb"
  readelf -S "$tmp/ddeb/usr/lib/debug/.build-id/$dir/$rest.debug" 2>/dev/null | grep -q '\.debug_info' ||
    bad "the debug file holds no debug information"
  [ "$(dpkg-deb -f "$ddeb" Depends)" = "qtam-vuroz (= $(dpkg-deb -f "$deb" Version))" ] ||
    bad "the debug-symbols package does not depend on its program's version"

  # the dependencies found by dpkg-shlibdeps: the libraries' packages with versions
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for lib in libc6 libqt6core6 libqt6widgets6 libqt6serialport6 libqt6uitools6 libqcustomplot2.1-qt6 libmosquitto1; do
    echo "$depends" | grep -Eq "(^|, )$lib \(>= [^)]+\)" || bad "Depends lacks $lib with its version"
  done
  echo "$depends" | grep -Eq "(^|, )adduser(,|$)" || bad "Depends lacks adduser (the service's user)"

  # one version everywhere
  version=$(dpkg-deb -f "$deb" Version)
  said=$("$prog" --version 2>&1)
  [ "$said" = "qtam-vuroz (Q-TAM-VM-Vuroz) $version" ] || bad "--version says '$said', the package $version"
  zcat "$tmp/deb/usr/share/man/man1/qtam-vuroz.1.gz" | grep -q "^\.TH .*\"Q-TAM-VM-Vuroz $version\"" ||
    bad "the man page's header names another version than $version"
  zcat "$tmp/deb/usr/share/man/man8/qtam-vuroz-watch@.service.8.gz" | grep -q "^\.TH .*\"Q-TAM-VM-Vuroz $version\"" ||
    bad "the service's man page names another version than $version"
  zcat "$tmp/deb/usr/share/doc/qtam-vuroz/changelog.gz" | head -1 | grep -q "^qtam-vuroz ($version) " ||
    bad "the changelog's last entry is not $version"
  head -1 "$src/README.md" | grep -qx "# Q-TAM-VM-Vuroz $version" || bad "the README's title is not version $version"

  # SEE ALSO and the unit's Documentation= name only pages of the package
  for page in "$tmp"/deb/usr/share/man/man*/*.gz; do
    zcat "$page" | sed -n '/^\.SH "\{0,1\}SEE ALSO/,/^\.SH/p' | sed -n 's/^\.BR \([^ ]*\) (\([0-9]\)).*/\1 \2/p' |
      while read -r name section; do
        [ -f "$tmp/deb/usr/share/man/man$section/$name.$section.gz" ] ||
          echo "FAIL: $(basename "$page") names $name($section), which the package lacks"
      done
  done | tee "$tmp/seealso"
  [ -s "$tmp/seealso" ] && fail=1
  for doc in $(sed -n 's/^Documentation=//p' "$tmp/deb/usr/lib/systemd/system/qtam-vuroz-watch@.service"); do
    name=$(echo "$doc" | sed -n 's/^man:\(.*\)(\([0-9]\))$/\1/p') section=$(echo "$doc" | sed -n 's/^man:.*(\([0-9]\))$/\1/p')
    [ -f "$tmp/deb/usr/share/man/man$section/$name.$section.gz" ] || bad "the unit names $doc, which the package lacks"
  done

  # lintian: no error; each warning named in the README
  if ! command -v lintian >/dev/null 2>&1; then
    echo "lintian is not installed: the lintian check is skipped (scripts/setup.sh installs it)"
  else
    nice -n 10 lintian --allow-root "$deb" "$ddeb" >"$tmp/lintian" 2>&1
    cat "$tmp/lintian"
    grep -q '^E: ' "$tmp/lintian" && bad "lintian shows errors"
    for tag in $(sed -n 's/^W: [^ ]*: \([^ ]*\).*/\1/p' "$tmp/lintian" | sort -u); do
      grep -q "^| \`$tag\` |" "$src/README.md" || bad "lintian's warning $tag is not named in the README's table"
    done
  fi
fi

if [ "$mode" = root ]; then
  # a fresh root with an empty package database; the program's libraries are this
  # machine's (the dependencies are not installed into the root)
  root="$tmp/root"
  mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info" && : >"$root/var/lib/dpkg/status"
  if ! dpkg --force-not-root --root="$root" --force-depends --unpack "$deb" >"$tmp/dpkg.log" 2>&1; then
    cat "$tmp/dpkg.log"
    bad "dpkg did not install the package into the fresh root"
  fi
  prog="$root/usr/bin/qtam-vuroz"
  mkdir -p "$tmp/home"
  said=$(env -u DISPLAY -u QT_QPA_PLATFORM HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home" "$prog" --version 2>&1)
  [ "$said" = "qtam-vuroz (Q-TAM-VM-Vuroz) $(dpkg-deb -f "$deb" Version)" ] || bad "--version from the root: '$said'"
  # the command finds its forms in the root's data folder, and needs no display
  env -u DISPLAY -u QT_QPA_PLATFORM HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home" "$prog" info --simulate \
    >"$tmp/info" 2>&1
  rc=$?
  cat "$tmp/info"
  [ "$rc" -eq 0 ] || bad "info --simulate from the root ended with $rc"
  grep -q '^firmware: Q-TAM-M8 ' "$tmp/info" || bad "info --simulate shows no firmware text"
  grep -q '^pixels: 4096$' "$tmp/info" || bad "info --simulate shows no pixel count"

  # the unit, for one instance, with the program where the root has it
  if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "systemd-analyze is not installed: the unit check is skipped (scripts/setup.sh installs systemd)"
  else
    mkdir -p "$tmp/units"
    sed "s|^ExecStart=/usr/bin/qtam-vuroz |ExecStart=$prog |" "$root/usr/lib/systemd/system/qtam-vuroz-watch@.service" \
      >"$tmp/units/qtam-vuroz-watch@dev-ttyS0.service"
    man=--man=yes
    command -v man >/dev/null 2>&1 || man=--man=no
    if ! MANPATH="$root/usr/share/man" systemd-analyze verify $man "$tmp/units/qtam-vuroz-watch@dev-ttyS0.service" \
        >"$tmp/verify" 2>&1 || [ -s "$tmp/verify" ]; then
      cat "$tmp/verify"
      bad "systemd-analyze verify does not pass on the unit"
    fi
  fi
fi

[ "$fail" -eq 0 ] && echo "ok"
exit "$fail"

# Shared by run.sh and test.sh: installs the Debian packages that are missing (as root),
# then configures and builds into build/.
# What building and running the program needs (./run.sh):
PROGRAM_PACKAGES=(build-essential cmake pkgconf qt6-base-dev libqt6opengl6-dev qt6-serialport-dev qt6-tools-dev
                  libqcustomplot-dev libmosquitto-dev xvfb xauth fonts-dejavu-core)
# and what the tests, the benchmarks, the fuzz targets and the Debian package add (./test.sh):
TEST_PACKAGES=(libgtest-dev desktop-file-utils help2man clang-14 libclang-rt-14-dev g++-mingw-w64-x86-64-posix
               locales mosquitto openssl dpkg-dev lintian systemd ser2net)

# install_missing PACKAGE...: installs those of the packages that are missing.
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "These Debian packages are missing: ${missing[*]}"
    echo "Install them with:"
    echo "  sudo apt-get install --no-install-recommends ${missing[*]}"
    exit 1
  fi
}

# The decimal-comma locale the locale test runs under (most operators' PCs use one);
# generated once, when missing, as root.  Without it that test is skipped.
make_test_locale() {
  locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8' && return 0
  if [ "$(id -u)" -eq 0 ] && [ -x /usr/sbin/locale-gen ]; then
    grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'de_DE.UTF-8 UTF-8' >>/etc/locale.gen
    /usr/sbin/locale-gen >/dev/null
  else
    echo "The locale de_DE.UTF-8 is missing: the locale test will be skipped"
  fi
}

# The program alone (./run.sh): a new build folder is made without the tests; one that
# ./test.sh made keeps them, and only the program is built.
build_program() {
  if [ -f build/CMakeCache.txt ]; then
    cmake -S . -B build >/dev/null
  else
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQTAM_TESTS=OFF >/dev/null
  fi
  cmake --build build -j"$(nproc)" --target qtam-vuroz
}

# Everything (./test.sh): the program, the simulated sensor, the man page, the tests and
# the benchmarks.
build_all() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQTAM_TESTS=ON >/dev/null
  cmake --build build -j"$(nproc)"
}

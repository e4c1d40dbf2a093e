# Shared by run.sh and test.sh: installs the Debian packages the build needs (as root),
# then configures and builds into build/.
PACKAGES=(build-essential cmake qt6-base-dev libqt6opengl6-dev qt6-serialport-dev qt6-tools-dev
          libgtest-dev libqcustomplot-dev xvfb xauth fonts-dejavu-core desktop-file-utils help2man
          clang-14 libclang-rt-14-dev g++-mingw-w64-x86-64-posix locales mosquitto libmosquitto-dev openssl
          pkgconf ser2net)

install_missing() {
  local missing=() p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    make_test_locale
    return 0
  fi
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
    make_test_locale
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

build_all() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)"
}

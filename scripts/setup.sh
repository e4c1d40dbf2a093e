# Shared by run.sh and test.sh: installs the Debian packages the build needs (as root),
# then configures and builds into build/.
PACKAGES=(build-essential cmake qt6-base-dev libqt6opengl6-dev qt6-serialport-dev qt6-tools-dev
          libgtest-dev libqcustomplot-dev xvfb xauth fonts-dejavu-core desktop-file-utils help2man
          clang-14 libclang-rt-14-dev g++-mingw-w64-x86-64-posix)

install_missing() {
  local missing=() p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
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

build_all() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)"
}

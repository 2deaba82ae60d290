#!/usr/bin/env bash
# Cross-builds Tallevo for 64-bit Windows on Debian: installs the MinGW-w64
# toolchain and Wine, builds the dependencies from Debian's own source
# packages (once; they stay in build/windows/deps), then the programs, and
# writes build/windows/tallevo.exe (the desktop program), tallevo.com (the
# same for consoles), xlsximport.exe, the portable
# tallevo-VERSION-windows-x64.zip and the installer
# tallevo-VERSION-windows-x64.msi. With --test it then runs the whole test
# suite under Wine (on a virtual display, for the dialogs) and checks the
# installer. With --linux-build=DIR (a Linux build folder, such as
# build/release) the tests also run the Windows programs beside that build's
# on the same inputs and compare what they print and write.
set -euo pipefail
caller="$PWD"
cd "$(dirname "$0")/.."

run_tests=0
linux_build=""
for arg in "$@"; do
  case "$arg" in
    --test) run_tests=1 ;;
    --linux-build=?*) linux_build="$(cd "$caller" && realpath "${arg#--linux-build=}")" ;;
    *) echo "usage: bash scripts/build-windows.sh [--test [--linux-build=DIR]]" >&2; exit 2 ;;
  esac
done

root="$PWD"
out="$root/build/windows"
deps="$out/deps"
prefix="$deps/prefix"
jobs="${TALLEVO_JOBS:-$(nproc)}"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

packages=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  cmake ninja-build pkg-config dpkg-dev zip
  libzip-dev libpugixml-dev libpcre2-dev libicu-dev libgtest-dev libgmock-dev
  wine wine64 msitools wixl xvfb xauth
)
bash scripts/install-deps.sh "${packages[@]}"

# The version of the source package behind an installed -dev package, so
# that Windows gets the same library as the Linux build.
source_version() { dpkg-query -W -f='${source:Version}' "$1"; }

# Source entries that mirror the configured binary ones, when none exists.
ensure_deb_src() {
  if apt-get source --print-uris pugixml >/dev/null 2>&1; then return; fi
  local list=/etc/apt/sources.list.d/tallevo-deb-src.sources
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -e "$f" ] && [ "$f" != "$list" ] || continue
      # deb822 stanzas: the same archives, as sources.
      sed -e 's/^Types:.*/Types: deb-src/' "$f"
      echo
    done
    if [ -f /etc/apt/sources.list ]; then
      # One-line entries become stanzas of their own.
      grep -E '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list |
        while read -r _ rest; do
          local opts="" uri suite comps
          if [[ "$rest" == \[* ]]; then opts="${rest%%]*}"; rest="${rest#*] }"; fi
          read -r uri suite comps <<<"$rest"
          printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n' "$uri" "$suite" "$comps"
          if [[ "$opts" == *signed-by=* ]]; then
            local key="${opts#*signed-by=}"
            printf 'Signed-By: %s\n' "${key%% *}"
          fi
          echo
        done
    fi
  } | $SUDO tee "$list" >/dev/null
  $SUDO apt-get update
}

# fetch SOURCE VERSION: unpacks Debian's source package in deps/src and
# prints its folder.
fetch() {
  local name="$1" version="$2" upstream="${2%-*}"
  upstream="${upstream#*:}"
  mkdir -p "$deps/src"
  local dir="$deps/src/$name-$upstream"
  if [ ! -d "$dir" ]; then
    ensure_deb_src >&2
    # The exact version, else (an archive that no longer serves it) the
    # newest Debian revision of the same upstream version.
    local v
    for v in "$version" $(apt-cache showsrc "$name" | sed -n 's/^Version: //p' | sort -Vru); do
      [ "$v" = "$version" ] || [[ "$v" == "$upstream"-* ]] || [[ "$v" == *:"$upstream"-* ]] || continue
      if (cd "$deps/src" && apt-get source --only-source "$name=$v" >&2); then break; fi
      echo "windows: $name $v could not be fetched" >&2
    done
  fi
  [ -d "$dir" ] || { echo "windows: no source of $name $upstream" >&2; exit 1; }
  echo "$dir"
}

# cmake_dep NAME SOURCE_DIR FLAGS...: a static CMake build into the prefix.
cmake_dep() {
  local name="$1" src="$2"
  shift 2
  cmake -S "$src" -B "$deps/build/$name" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTALLEVO_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$deps/build/$name" -j "$jobs" >/dev/null
  cmake --install "$deps/build/$name" >/dev/null
}

# dep NAME VERSION BUILD...: runs the build once per version; the stamp in
# the prefix says it is done.
dep() {
  local name="$1" version="$2"
  shift 2
  local stamp="$prefix/.built-$name-$version"
  if [ -f "$stamp" ]; then return; fi
  local start=$SECONDS
  echo "windows: building $name $version" >&2
  "$@"
  mkdir -p "$prefix"
  touch "$stamp"
  echo "windows: $name built in $((SECONDS - start)) s" >&2
}

build_libzip() {
  local src
  src="$(fetch libzip "$1")"
  cmake_dep libzip "$src" \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}
build_pugixml() {
  local src
  src="$(fetch pugixml "$1")"
  cmake_dep pugixml "$src" -DPUGIXML_BUILD_TESTS=OFF
}
build_pcre2() {
  local src
  src="$(fetch pcre2 "$1")"
  cmake_dep pcre2 "$src" \
    -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
    -DPCRE2_SUPPORT_JIT=OFF -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF \
    -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBZ=OFF -DPCRE2_SUPPORT_LIBEDIT=OFF \
    -DPCRE2_SUPPORT_LIBREADLINE=OFF
}
build_googletest() { cmake_dep googletest /usr/src/googletest; }
# ICU: its build runs its own tools on the data, so a native build of them
# comes first; then the static Windows libraries, with the data as a
# library of its own (lib/sicudt.a). Only the libraries and the data are
# built: ICU's Windows tools would look for the shared libraries' names.
# The data keeps the code pages and their names alone (about 5 MB of 31):
# case mapping is in the libraries, and nothing else of the data is used.
build_icu() {
  local src native="$deps/build/icu-native" cross="$deps/build/icu"
  src="$(fetch icu "$1")/source"
  local features=(--disable-tests --disable-samples --disable-extras --disable-icuio
                  --disable-layoutex)
  rm -rf "$native" "$cross"
  mkdir -p "$native" "$cross/lib" "$cross/bin"
  (cd "$native" && "$src/configure" "${features[@]}" >/dev/null && make -j "$jobs" >/dev/null)
  local data code_pages="$cross/code-pages.dat"
  data="$(ls "$src"/data/in/icudt*l.dat)"
  LD_LIBRARY_PATH="$native/lib" "$native/bin/icupkg" -l "$data" |
    grep -v -E '\.cnv$|^cnvalias\.icu$' >"$cross/not-code-pages.lst"
  LD_LIBRARY_PATH="$native/lib" "$native/bin/icupkg" -r "$cross/not-code-pages.lst" \
    "$data" "$code_pages" >/dev/null
  (cd "$cross" && "$src/configure" --host=x86_64-w64-mingw32 --with-cross-build="$native" \
     --enable-static --disable-shared --disable-tools --with-data-packaging=static \
     "${features[@]}" --prefix="$prefix" CC=x86_64-w64-mingw32-gcc-posix \
     CXX=x86_64-w64-mingw32-g++-posix CPPFLAGS=-DU_STATIC_IMPLEMENTATION >/dev/null &&
   make -j "$jobs" -C stubdata >/dev/null 2>&1 &&
   make -j "$jobs" -C common install >/dev/null 2>&1 &&
   make -j "$jobs" -C i18n install >/dev/null 2>&1 &&
   make -j "$jobs" -C data ICUDATA_SOURCE_ARCHIVE="$code_pages" >/dev/null 2>&1)
  cp "$cross/lib/sicudt.a" "$prefix/lib/"
}

dep libzip "$(source_version libzip-dev)" build_libzip "$(source_version libzip-dev)"
dep pugixml "$(source_version libpugixml-dev)" build_pugixml "$(source_version libpugixml-dev)"
dep pcre2 "$(source_version libpcre2-dev)" build_pcre2 "$(source_version libpcre2-dev)"
dep googletest "$(source_version libgtest-dev)" build_googletest
dep icu "$(source_version libicu-dev)" build_icu "$(source_version libicu-dev)"

cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTALLEVO_WINDOWS_PREFIX="$prefix" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/windows/wine.sh"
cmake --build "$out" -j "$jobs"

cp "$out/src/driver/tallevo.exe" "$out/src/driver/tallevo.com" "$out/src/xlsximport/xlsximport.exe" \
  "$out/"
for exe in tallevo.exe tallevo.com xlsximport.exe; do
  x86_64-w64-mingw32-strip "$out/$exe"
done

# The portable archive: the two programs and the README, in one folder.
version="$(sed -n 's/^project(tallevo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
portable="tallevo-$version-windows-x64"
rm -rf "${out:?}/$portable" "$out/$portable.zip"
mkdir -p "$out/$portable"
cp "$out/tallevo.exe" "$out/tallevo.com" "$out/xlsximport.exe" README.md "$out/$portable/"
(cd "$out" && zip -qr "$portable.zip" "$portable")
rm -rf "${out:?}/$portable"

# The installer, from the programs above.
bash scripts/windows/make-msi.sh "$out" "$version"

if [ "$run_tests" -eq 1 ]; then
  bash scripts/windows/wine.sh --init
  xvfb-run -a ctest --test-dir "$out" --output-on-failure -j "$jobs"
  if [ -n "$linux_build" ]; then
    python3 tests/windows/compare_with_linux.py "$linux_build" "$out"
  fi
  bash packaging/windows/check_msi.sh "$out/$portable.msi"
fi

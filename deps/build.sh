#!/usr/bin/env bash
# Builds the third-party static libraries for x86_64-w64-mingw32 from Debian's
# source packages into a prefix keyed by a hash of this recipe, cached outside
# the checkout. Prints the prefix on its last line.
#   deps/build.sh            build if not cached, print prefix
#   deps/build.sh --prefix   print the prefix only
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
cache=${ZELVAR_DEPS_CACHE:-/var/cache/zelvar-deps}
key=$(cat "$here/build.sh" "$root/cmake/mingw-w64.cmake" | sha256sum | cut -c1-16)
prefix="$cache/$key"
if [ "${1:-}" = "--prefix" ]; then echo "$prefix"; exit 0; fi
if [ -f "$prefix/.complete" ]; then echo "$prefix"; exit 0; fi

# Upstream versions this recipe is written for; a different upstream fails loudly.
declare -A WANT=(
  [zlib]=1.2.13 [mbedtls]=2.28.3 [curl]=7.88.1 [libsodium]=1.0.18
  [libzip]=1.7.3 [brotli]=1.0.9 [googletest]=1.12.1
)

SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
# Sources from bookworm's main suite (the point-release versions).
src_list=/etc/apt/sources.list.d/zelvar-deb-src.sources
src_text='Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg'
if [ "$(cat "$src_list" 2>/dev/null)" != "$src_text" ]; then
  printf '%s\n' "$src_text" | $SUDO tee "$src_list" >/dev/null
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
fi

host=x86_64-w64-mingw32
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-gcc-ar-posix RANLIB=$host-gcc-ranlib-posix
jobs=$(nproc)
work=$(mktemp -d /var/tmp/zelvar-deps.XXXXXX)
trap 'rm -rf "$work"' EXIT
stage="$prefix.partial"
rm -rf "$stage"; mkdir -p "$stage"
toolchain="$root/cmake/mingw-w64.cmake"
cmake_common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$stage" -DCMAKE_PREFIX_PATH="$stage" -DBUILD_SHARED_LIBS=OFF)
export ZELVAR_DEPS_PREFIX="$stage"

fetch() { # fetch <source package>; cd into its tree
  local pkg=$1 dir
  mkdir -p "$work/$pkg"; cd "$work/$pkg"
  apt-get source -qq "$pkg" >/dev/null 2>&1 || apt-get source "$pkg"
  dir=$(find . -maxdepth 1 -mindepth 1 -type d | head -n1)
  case "$dir" in *"${WANT[$pkg]}"*) ;; *) echo "deps: $pkg is $dir, recipe wants ${WANT[$pkg]}" >&2; exit 1;; esac
  cd "$dir"
  echo "deps: $pkg from $dir" >&2
}

# zlib: Debian's tree has no win32/ folder, so use the configure script.
fetch zlib
CHOST=$host ./configure --static --prefix="$stage" >/dev/null
make -s -j"$jobs" libz.a >/dev/null && make -s install >/dev/null

# mbedTLS
fetch mbedtls
cmake -S . -B build "${cmake_common[@]}" -DENABLE_PROGRAMS=OFF -DENABLE_TESTING=OFF \
  -DUSE_SHARED_MBEDTLS_LIBRARY=OFF -DUSE_STATIC_MBEDTLS_LIBRARY=ON -DMBEDTLS_FATAL_WARNINGS=OFF >/dev/null
cmake --build build >/dev/null && cmake --install build >/dev/null

# curl: HTTP(S) and proxies only, mbedTLS, no CA bundle on disk.
fetch curl
for p in 99_nss.patch 90_gnutls.patch; do
  if [ -f debian/patches/$p ] && patch -R -p1 --dry-run -s < debian/patches/$p >/dev/null 2>&1; then
    patch -R -p1 -s < debian/patches/$p
  fi
done
[ -x configure ] || autoreconf -fi >/dev/null 2>&1
./configure -q --host=$host --prefix="$stage" --disable-shared --enable-static \
  --with-mbedtls="$stage" --disable-pthreads --enable-http --enable-proxy \
  --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-dict \
  --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp \
  --disable-gopher --disable-mqtt --disable-manual --disable-docs --disable-alt-svc --disable-hsts \
  --without-zlib --without-brotli --without-zstd --without-libpsl --without-libidn2 \
  --without-nghttp2 --without-nghttp3 --without-ngtcp2 --without-librtmp --without-libssh2 \
  --without-libgsasl --without-ca-bundle --without-ca-path --without-ca-fallback >/dev/null
make -s -j"$jobs" -C lib >/dev/null && make -s -C lib install >/dev/null && make -s -C include install >/dev/null
install -Dm644 libcurl.pc "$stage/lib/pkgconfig/libcurl.pc"

# libsodium: the Debian tree has no configure script.
fetch libsodium
autoreconf -fi >/dev/null 2>&1
./configure -q --host=$host --prefix="$stage" --disable-shared --enable-static --disable-ssp >/dev/null
make -s -j"$jobs" >/dev/null 2>&1 && make -s install >/dev/null

# libzip over zlib; no other codecs, no crypto backends.
fetch libzip
cmake -S . -B build "${cmake_common[@]}" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
  -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
  -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
  -DBUILD_DOC=OFF -DZLIB_LIBRARY="$stage/lib/libz.a" -DZLIB_INCLUDE_DIR="$stage/include" >/dev/null
cmake --build build >/dev/null && cmake --install build >/dev/null

# brotli: only the decoder's static libraries and the headers.
fetch brotli
cmake -S . -B build "${cmake_common[@]}" -DBROTLI_DISABLE_TESTS=ON >/dev/null
cmake --build build --target brotlidec-static brotlicommon-static >/dev/null
install -Dm644 build/libbrotlidec-static.a "$stage/lib/libbrotlidec-static.a"
install -Dm644 build/libbrotlicommon-static.a "$stage/lib/libbrotlicommon-static.a"
mkdir -p "$stage/include" && cp -r c/include/brotli "$stage/include/"

# GoogleTest and GoogleMock
fetch googletest
cmake -S . -B build "${cmake_common[@]}" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON >/dev/null
cmake --build build >/dev/null && cmake --install build >/dev/null

# nlohmann/json: headers only, copied so the host's /usr/include stays out of the path.
cp -r /usr/include/nlohmann "$stage/include/"

cd /
rm -rf "$prefix"; mv "$stage" "$prefix"
sed -i "s#$stage#$prefix#g" $(grep -rl "$stage" "$prefix" 2>/dev/null) 2>/dev/null || true
date -u > "$prefix/.complete"
echo "$prefix"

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
key=$(cat "$here/build.sh" "$here"/*.patch "$root/cmake/mingw-w64.cmake" | sha256sum | cut -c1-16)
prefix="$cache/$key"
if [ "${1:-}" = "--prefix" ]; then echo "$prefix"; exit 0; fi
if [ -f "$prefix/.complete" ]; then echo "$prefix"; exit 0; fi

# Upstream versions this recipe is written for; a different upstream fails loudly.
declare -A WANT=(
  [zlib]=1.3.1 [mbedtls]=3.6.6 [curl]=8.14.1 [libsodium]=1.0.18
  [libzip]=1.7.3 [brotli]=1.0.9 [googletest]=1.12.1
)
# The exact Debian source versions, each one whose files download (the lists can name a
# version before, or after, its files are on the mirror): trixie's for TLS, HTTP, zlib and
# libsodium; bookworm's for GoogleTest, and for libzip and brotli, whose trixie files
# (1.11.3-2, 1.1.0-2+deb13u1) the mirror does not serve.
declare -A PIN=(
  [zlib]=1:1.3.dfsg+really1.3.1-1 [mbedtls]=3.6.6-0.1~deb13u1 [curl]=8.14.1-2+deb13u5
  [libsodium]=1.0.18-1+deb13u1 [libzip]=1.7.3-1 [brotli]=1.0.9-2 [googletest]=1.12.1-0.2
)

host=x86_64-w64-mingw32
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-gcc-ar-posix RANLIB=$host-gcc-ranlib-posix
jobs=$(nproc)
work=$(mktemp -d /var/tmp/zelvar-deps.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The source lists live in a private apt configuration inside the work folder: the machine's
# own lists, and any other build's apt-get source, stay exactly as they were.
apt_dir="$work/apt"
mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
for suite in trixie bookworm; do
  printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' "Suites: $suite" \
    'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' \
    > "$apt_dir/sources/zelvar-$suite-src.sources"
done
printf '%s\n' 'Dir::Etc::SourceList "/dev/null";' "Dir::Etc::SourceParts \"$apt_dir/sources\";" \
  "Dir::State::Lists \"$apt_dir/lists\";" "Dir::Cache \"$apt_dir/cache\";" > "$apt_dir/apt.conf"
export APT_CONFIG="$apt_dir/apt.conf"
apt-get update -qq
stage="$prefix.partial"
rm -rf "$stage"; mkdir -p "$stage"
toolchain="$root/cmake/mingw-w64.cmake"
cmake_common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$stage" -DCMAKE_PREFIX_PATH="$stage" -DBUILD_SHARED_LIBS=OFF)
export ZELVAR_DEPS_PREFIX="$stage"

fetch() { # fetch <source package>; cd into its tree
  local pkg=$1 dir
  mkdir -p "$work/$pkg"; cd "$work/$pkg"
  apt-get source --only-source -qq "$pkg=${PIN[$pkg]}" >/dev/null 2>&1 || apt-get source --only-source "$pkg=${PIN[$pkg]}"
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

# curl: HTTP(S) and proxies only, mbedTLS, no CA bundle on disk. Debian leaves its GnuTLS
# build variant applied; take it back out. Then our patches (each says why at its top): to
# the mbedTLS layer, read-ahead and curl 7.88's wording of certificate refusals; and 7.88's
# wording of a refused connection and of a body cut short.
fetch curl
p=debian/patches/ZZZgnutls-build.patch
if [ -f $p ] && patch -R -p1 --dry-run -s < $p >/dev/null 2>&1; then patch -R -p1 -s < $p; fi
for p in curl-mbedtls-read-ahead.patch curl-mbedtls-verify-texts.patch curl-788-texts.patch; do patch -p1 -s < "$here/$p"; done
[ -x configure ] || autoreconf -fi >/dev/null 2>&1
# bcrypt: mbedTLS 3 draws its randomness from BCryptGenRandom; without it configure finds no TLS.
./configure -q --host=$host --prefix="$stage" --disable-shared --enable-static LIBS=-lbcrypt \
  --with-mbedtls="$stage" --enable-http --enable-proxy \
  --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-dict \
  --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp \
  --disable-gopher --disable-mqtt --disable-manual --disable-docs --disable-alt-svc --disable-hsts \
  --disable-websockets --disable-ipfs \
  --without-zlib --without-brotli --without-zstd --without-libpsl --without-libidn2 \
  --without-nghttp2 --without-nghttp3 --without-ngtcp2 --without-librtmp --without-libssh2 \
  --without-libgsasl --without-ca-bundle --without-ca-path --without-ca-fallback >/dev/null
make -s -j"$jobs" -C lib libcurl.la >/dev/null && make -s -C lib install-libLTLIBRARIES >/dev/null
make -s -C include install >/dev/null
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

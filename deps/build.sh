#!/usr/bin/env bash
# Builds the third-party static libraries for x86_64-w64-mingw32 from Debian's
# source packages into a prefix keyed by a hash of this recipe, cached outside
# the checkout. Prints the prefix on its last line.
#   deps/build.sh            build if not cached, print prefix
#   deps/build.sh --prefix   print the prefix only
# Build steps stand on lines of their own: set -e does not stop at a failing command that an &&
# follows, and a prefix missing a library would then be marked complete.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
cache=${ZELVAR_DEPS_CACHE:-/var/cache/zelvar-deps}
# nlohmann/json is headers only, copied from Debian's package into the prefix: its version is
# pinned here and its headers are part of the key, so another version never hides behind a
# cached prefix.
JSON_PIN=3.11.2-2
json_version=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev 2>/dev/null || echo none)
[ "$json_version" = "$JSON_PIN" ] ||
  { echo "deps: nlohmann-json3-dev is $json_version, recipe wants $JSON_PIN" >&2; exit 1; }
key=$( (cat "$here/build.sh" "$here"/*.patch "$root/cmake/mingw-w64.cmake"
        find /usr/include/nlohmann -type f | LC_ALL=C sort | xargs cat) | sha256sum | cut -c1-16)
prefix="$cache/$key"
if [ "${1:-}" = "--prefix" ]; then echo "$prefix"; exit 0; fi
if [ -f "$prefix/.complete" ]; then echo "$prefix"; exit 0; fi

# Upstream versions this recipe is written for; a different upstream fails loudly.
declare -A WANT=(
  [zlib]=1.3.1 [mbedtls]=3.6.6 [curl]=8.14.1 [libsodium]=1.0.18
  [libzip]=1.11.4 [brotli]=1.1.0 [googletest]=1.12.1
)
# The exact Debian source versions, each one whose files download (the lists can name a
# version before, or after, its files are on the mirror): trixie's for TLS, HTTP, zlib,
# libsodium and brotli; bookworm's for GoogleTest. Of brotli 1.1.0-2+deb13u1 the mirror serves
# only the upstream tarball (its .dsc and Debian patches answer 404), so that one package is
# built from its upstream tarball alone (fetch_upstream), checked against the signed source index.
# libzip: the files of trixie's 1.11.3-2 and of unstable's 1.12.1-1 answer 404, while those of
# 1.11.4-2 (unstable's in January 2026, which no index lists any more) are still served. Its .dsc
# is pinned by SHA-256 below (fetch_pinned_dsc); that .dsc carried a good signature of its
# uploader, a Debian developer in bookworm's debian-keyring, when it was pinned.
declare -A PIN=(
  [zlib]=1:1.3.dfsg+really1.3.1-1 [mbedtls]=3.6.6-0.1~deb13u1 [curl]=8.14.1-2+deb13u5
  [libsodium]=1.0.18-1+deb13u1 [libzip]=1.11.4-2 [brotli]=1.1.0-2+deb13u1 [googletest]=1.12.1-0.2
)
declare -A DSC_SHA256=(
  [libzip]=0c6809ccf07295d0f93de9b6970de7f951e92baac6b0ffdaf5c5f62f1e5ec43d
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
# A section per function and per object, so that a program's link keeps only the parts of
# each library it reaches (release builds link with --gc-sections). Optimisation levels stay
# each library's own: TLS, hashing and inflating are on the download and unpack paths.
sections="-ffunction-sections -fdata-sections"
cmake_common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$stage" -DCMAKE_PREFIX_PATH="$stage" -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_C_FLAGS="$sections" -DCMAKE_CXX_FLAGS="$sections")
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

fetch_upstream() { # fetch_upstream <source package>; cd into its upstream tree
  local pkg=$1 stanza dir line sum file
  mkdir -p "$work/$pkg"; cd "$work/$pkg"
  # The pinned version's paragraph of the source index, which apt checked against the
  # archive's signature; it names the pool folder and each file's SHA-256.
  stanza=$(apt-cache showsrc "$pkg" | awk -v want="Version: ${PIN[$pkg]}" \
    'BEGIN { RS = "" } !found && index("\n" $0 "\n", "\n" want "\n") { print; found = 1 }')
  dir=$(sed -n 's/^Directory: //p' <<<"$stanza")
  line=$(grep -E '^ [0-9a-f]{64} [0-9]+ [^ ]+\.orig\.tar\.[a-z]+$' <<<"$stanza" | head -n1)
  [ -n "$dir" ] && [ -n "$line" ] || { echo "deps: no upstream tarball listed for $pkg=${PIN[$pkg]}" >&2; exit 1; }
  read -r sum _ file <<<"$line"
  case "$file" in *"_${WANT[$pkg]}.orig."*) ;; *) echo "deps: $pkg is $file, recipe wants ${WANT[$pkg]}" >&2; exit 1;; esac
  curl -fsS --retry 3 -o "$file" "http://deb.debian.org/debian/$dir/$file"
  echo "$sum  $file" | sha256sum -c --quiet
  tar xf "$file"
  cd "$(find . -maxdepth 1 -mindepth 1 -type d | head -n1)"
  echo "deps: $pkg from $file" >&2
}

fetch_pinned_dsc() { # fetch_pinned_dsc <source package>; cd into its tree
  # For a version that no index of the mirror lists any more: the .dsc is checked against
  # the SHA-256 pinned in DSC_SHA256, and dpkg-source checks every file the .dsc lists.
  local pkg=$1 pool file
  case "$pkg" in lib?*) pool="pool/main/${pkg:0:4}/$pkg" ;; *) pool="pool/main/${pkg:0:1}/$pkg" ;; esac
  mkdir -p "$work/$pkg"; cd "$work/$pkg"
  file="${pkg}_${PIN[$pkg]#*:}.dsc"
  curl -fsS --retry 3 -o "$file" "http://deb.debian.org/debian/$pool/$file"
  echo "${DSC_SHA256[$pkg]}  $file" | sha256sum -c --quiet
  for part in $(awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 } on { print $3 }' "$file"); do
    curl -fsS --retry 3 -o "$part" "http://deb.debian.org/debian/$pool/$part"
  done
  # Without the uploader's key here, its signature check only warns; the pinned hash holds.
  dpkg-source -q -x "$file" >/dev/null 2>"$work/$pkg.log" || { cat "$work/$pkg.log" >&2; exit 1; }
  cd "$(find . -maxdepth 1 -mindepth 1 -type d | head -n1)"
  case "$PWD" in *"${WANT[$pkg]}"*) ;; *) echo "deps: $pkg is $PWD, recipe wants ${WANT[$pkg]}" >&2; exit 1;; esac
  echo "deps: $pkg from $file" >&2
}

# zlib: Debian's tree has no win32/ folder, so use the configure script.
fetch zlib
CHOST=$host CFLAGS="-O3 $sections" ./configure --static --prefix="$stage" >/dev/null
make -s -j"$jobs" libz.a >/dev/null
make -s install >/dev/null

# mbedTLS, configured for what a TLS 1.3 and 1.2 client of today's servers needs: ECDHE and
# RSA key exchange with AES (GCM, CBC) and ChaCha20-Poly1305, RSA (PKCS#1 v1.5 and PSS) and
# ECDSA certificates on P-256, P-384 and P-521, X25519. Out: the self-tests, DTLS, the server
# side, pre-shared keys, static ECDH and finite-field DHE (no browser offers them), ciphers and
# curves browsers dropped or never used, certificate writing, CRLs and PKCS#7/#12, key storage
# on disk, and debug and certificate-description texts nobody reads (curl's verbose output).
# Our patch (it says why at its top) lets TLS 1.2 accept the RSA-PSS signatures it offers.
fetch mbedtls
patch -p1 -s < "$here/mbedtls-tls12-rsa-pss.patch"
for option in SELF_TEST DEBUG_C VERSION_FEATURES X509_REMOVE_INFO=on \
    SSL_PROTO_DTLS SSL_DTLS_ANTI_REPLAY SSL_DTLS_HELLO_VERIFY SSL_DTLS_CLIENT_PORT_REUSE \
    SSL_DTLS_CONNECTION_ID SSL_DTLS_CONNECTION_ID_COMPAT SSL_COOKIE_C TIMING_C \
    SSL_SRV_C SSL_CACHE_C SSL_TICKET_C SSL_CONTEXT_SERIALIZATION NET_C \
    KEY_EXCHANGE_PSK_ENABLED KEY_EXCHANGE_DHE_PSK_ENABLED KEY_EXCHANGE_ECDHE_PSK_ENABLED \
    KEY_EXCHANGE_RSA_PSK_ENABLED KEY_EXCHANGE_DHE_RSA_ENABLED KEY_EXCHANGE_ECDH_ECDSA_ENABLED \
    KEY_EXCHANGE_ECDH_RSA_ENABLED ECJPAKE_C DHM_C \
    CAMELLIA_C ARIA_C DES_C CCM_C CMAC_C NIST_KW_C CIPHER_MODE_CFB CIPHER_MODE_OFB CIPHER_MODE_XTS \
    ECP_DP_SECP192R1_ENABLED ECP_DP_SECP224R1_ENABLED ECP_DP_SECP192K1_ENABLED \
    ECP_DP_SECP224K1_ENABLED ECP_DP_SECP256K1_ENABLED ECP_DP_BP256R1_ENABLED \
    ECP_DP_BP384R1_ENABLED ECP_DP_BP512R1_ENABLED ECP_DP_CURVE448_ENABLED \
    RIPEMD160_C SHA3_C LMS_C PKCS5_C PKCS7_C PKCS12_C PEM_WRITE_C X509_CRL_PARSE_C \
    X509_CSR_PARSE_C X509_CSR_WRITE_C X509_CRT_WRITE_C X509_CREATE_C \
    PSA_CRYPTO_STORAGE_C PSA_ITS_FILE_C PK_RSA_ALT_SUPPORT GENPRIME PADLOCK_C; do
  case $option in
    *=on) python3 scripts/config.py set "MBEDTLS_${option%=on}" ;;
    *) python3 scripts/config.py unset "MBEDTLS_$option" ;;
  esac
done
cmake -S . -B build "${cmake_common[@]}" -DENABLE_PROGRAMS=OFF -DENABLE_TESTING=OFF \
  -DUSE_SHARED_MBEDTLS_LIBRARY=OFF -DUSE_STATIC_MBEDTLS_LIBRARY=ON -DMBEDTLS_FATAL_WARNINGS=OFF >/dev/null
cmake --build build >/dev/null
cmake --install build >/dev/null

# curl: HTTP(S) and proxies only, mbedTLS, no CA bundle on disk. Debian leaves its GnuTLS
# build variant applied; take it back out. Then our patches (each says why at its top): to
# the mbedTLS layer, read-ahead and curl 7.88's wording of certificate refusals; 7.88's
# wording of a refused connection and of a body cut short; more reads per pass of the
# download loop; and to the mbedTLS layer again, a connection cut under TLS named as a reset,
# and host names taken from subjectAltName only.
fetch curl
p=debian/patches/ZZZgnutls-build.patch
if [ -f $p ] && patch -R -p1 --dry-run -s < $p >/dev/null 2>&1; then patch -R -p1 -s < $p; fi
for p in curl-mbedtls-read-ahead.patch curl-mbedtls-verify-texts.patch curl-788-texts.patch \
    curl-transfer-loop.patch curl-mbedtls-reset-text.patch curl-mbedtls-alt-names-only.patch; do
  patch -p1 -s < "$here/$p"
done
[ -x configure ] || autoreconf -fi >/dev/null 2>&1
# bcrypt: mbedTLS 3 draws its randomness from BCryptGenRandom; without it configure finds no TLS.
./configure -q --host=$host --prefix="$stage" --disable-shared --enable-static LIBS=-lbcrypt \
  CFLAGS="-O2 $sections" \
  --with-mbedtls="$stage" --enable-http --enable-proxy \
  --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-dict \
  --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp \
  --disable-gopher --disable-mqtt --disable-manual --disable-docs --disable-alt-svc --disable-hsts \
  --disable-websockets --disable-ipfs \
  --disable-cookies --disable-mime --disable-form-api --disable-netrc --disable-progress-meter \
  --disable-dateparse --disable-headers-api --disable-get-easy-options --disable-doh \
  --disable-bindlocal --disable-aws --disable-ntlm --disable-digest-auth --disable-kerberos-auth \
  --disable-negotiate-auth --disable-bearer-auth --disable-sspi --disable-tls-srp \
  --disable-unix-sockets --disable-libcurl-option --disable-sha512-256 \
  --without-zlib --without-brotli --without-zstd --without-libpsl --without-libidn2 \
  --without-nghttp2 --without-nghttp3 --without-ngtcp2 --without-librtmp --without-libssh2 \
  --without-libgsasl --without-ca-bundle --without-ca-path --without-ca-fallback >/dev/null
make -s -j"$jobs" -C lib libcurl.la >/dev/null
make -s -C lib install-libLTLIBRARIES >/dev/null
make -s -C include install >/dev/null
install -Dm644 libcurl.pc "$stage/lib/pkgconfig/libcurl.pc"

# libsodium: the Debian tree has no configure script.
fetch libsodium
autoreconf -fi >/dev/null 2>&1
./configure -q --host=$host --prefix="$stage" --disable-shared --enable-static --disable-ssp \
  CFLAGS="-O2 $sections" >/dev/null
make -s -j"$jobs" >/dev/null 2>&1
make -s install >/dev/null

# libzip over zlib; no other codecs, no crypto backends.
fetch_pinned_dsc libzip
libzip_options=(-DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_OPENSSL=OFF
  -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=OFF
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_OSSFUZZ=OFF -DBUILD_DOC=OFF)
cmake -S . -B build "${cmake_common[@]}" "${libzip_options[@]}" \
  -DZLIB_LIBRARY="$stage/lib/libz.a" -DZLIB_INCLUDE_DIR="$stage/include" >/dev/null
cmake --build build >/dev/null
cmake --install build >/dev/null
# The same libzip built for this machine, under host/: the host build's fuzzers (fuzz/) walk
# archives through it, so they read them as the program does. Static and position-independent,
# over the system's zlib.
env -u CC -u CXX -u AR -u RANLIB cmake -S . -B build-host -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=gcc -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DCMAKE_INSTALL_PREFIX="$stage/host" "${libzip_options[@]}" >/dev/null
cmake --build build-host >/dev/null
cmake --install build-host >/dev/null

# brotli: only the decoder's static libraries and the headers.
fetch_upstream brotli
cmake -S . -B build "${cmake_common[@]}" -DBROTLI_DISABLE_TESTS=ON >/dev/null
cmake --build build --target brotlidec brotlicommon >/dev/null
install -Dm644 build/libbrotlidec.a "$stage/lib/libbrotlidec.a"
install -Dm644 build/libbrotlicommon.a "$stage/lib/libbrotlicommon.a"
mkdir -p "$stage/include" && cp -r c/include/brotli "$stage/include/"

# GoogleTest and GoogleMock
fetch googletest
cmake -S . -B build "${cmake_common[@]}" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON >/dev/null
cmake --build build >/dev/null
cmake --install build >/dev/null

# nlohmann/json: headers only (the pinned JSON_PIN), copied so the host's /usr/include stays
# out of the path.
cp -r /usr/include/nlohmann "$stage/include/"

cd /
rm -rf "$prefix"; mv "$stage" "$prefix"
sed -i "s#$stage#$prefix#g" $(grep -rl "$stage" "$prefix" 2>/dev/null) 2>/dev/null || true
date -u > "$prefix/.complete"
echo "$prefix"

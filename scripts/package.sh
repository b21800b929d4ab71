#!/usr/bin/env bash
# Builds the Debian package of Quenvale from the release build in build/ and checks what it holds:
# the program, its desktop entry and icon, and the Depends line that dpkg-shlibdeps read from the program.
#   scripts/package.sh                   writes build/package/quenvale_<version>-<build>_<arch>.deb
#   QUENVALE_JOBS=2 scripts/package.sh   build with two jobs (default: every core)
set -euo pipefail
cd "$(dirname "$0")/.."

"$PWD/scripts/setup.sh"
# The same configuration as scripts/test.sh and scripts/run.sh, so CI's build is reused.
cmake -S . -B build -G Ninja -DQUENVALE_WERROR=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "${QUENVALE_JOBS:-$(nproc)}" --target quenvale
rm -rf build/package
cpack --config build/CPackConfig.cmake -B build/package >/dev/null
deb=$(ls build/package/quenvale_*.deb)

failed=0
fail() { echo "package: $*" >&2; failed=1; }

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in ./usr/bin/quenvale ./usr/share/applications/com.vesk.quenvale.desktop \
         ./usr/share/icons/hicolor/scalable/apps/com.vesk.quenvale.svg; do
  grep -qxF "$f" <<<"$contents" || fail "$f is missing"
done
# Nothing of the build or the tests rides along.
extra=$(grep -v -e '/$' -e '^./usr/bin/quenvale$' -e '^./usr/share/applications/com.vesk.quenvale.desktop$' \
          -e '^./usr/share/icons/hicolor/scalable/apps/com.vesk.quenvale.svg$' <<<"$contents" || true)
[ -z "$extra" ] || fail "unexpected files: $extra"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 'libstdc\+\+6' libqt6widgets6 libqt6gui6 libqt6core6 libx11-6 libxi6 libxrandr2 'libicu[0-9]+' \
           'libplist[0-9]*' 'libfmt[0-9]+' libxkbcommon0 qt6-translations-l10n; do
  grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
entry="$unpacked/usr/share/applications/com.vesk.quenvale.desktop"
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
grep -qx "Exec=/usr/bin/quenvale" "$entry" || fail "the desktop entry does not start /usr/bin/quenvale"
rsvg-convert -w 48 -h 48 "$unpacked/usr/share/icons/hicolor/scalable/apps/com.vesk.quenvale.svg" \
  -o "$unpacked/icon.png" || fail "the icon does not render"
version=$(dpkg-deb -f "$deb" Version)
"$unpacked/usr/bin/quenvale" --version | grep -qx "quenvale ${version%-*} (build ${version##*-})" ||
  fail "the packaged program does not report version $version"

echo "package: $deb"
echo "Depends: $depends"
exit "$failed"

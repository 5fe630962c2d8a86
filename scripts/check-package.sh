#!/usr/bin/env bash
# Builds the Debian package and checks it: its contents and control fields,
# the desktop entry and AppStream data, then an install into this machine
# (dpkg -i, apt-get -f install), the installed window starting under Xvfb,
# the installed batch command if the package has one, and a purge that must
# leave none of the package's files behind. Run after ./test.sh, whose
# Release build it reuses. The package is purged at the end, also when a
# check fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

title="Cartofolio: Renombrador/Incrustador de coordenadas UTM en fotografías"
app_id=io.github.cartofolio.Cartofolio

# Inside the display (see below): start the installed window on a folder and
# wait for its title to show among the X windows.
if [ "${1:-}" = "--window" ]; then
    photos=$2
    /usr/bin/cartofolio "$photos" >"$photos/../window.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do
        if xwininfo -root -tree | grep -qF "\"$title\""; then
            kill "$pid"
            wait "$pid" || true
            exit 0
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    echo "FALLO: la ventana instalada no apareció" >&2
    cat "$photos/../window.log" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
fi

fail() { echo "FALLO: $*" >&2; exit 1; }
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || fail "se necesita sudo para instalar el paquete"
    sudo="sudo"
fi

deb=$(scripts/package.sh | tail -n 1)
[ -f "$deb" ] || fail "no se generó el paquete"
echo "Paquete: $deb"

tmp=$(mktemp -d /tmp/cartofolio-package.XXXXXX)
cleanup() {
    if dpkg-query -W -f='${db:Status-Status}' cartofolio 2>/dev/null | grep -qv '^not-installed$'; then
        $sudo dpkg --purge cartofolio >/dev/null || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

# Control fields.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
[ "$(dpkg-deb -f "$deb" Package)" = cartofolio ] || fail "nombre del paquete"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "versión distinta de la del proyecto ($version)"
[ "$(dpkg-deb -f "$deb" Section)" = graphics ] || fail "sección"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "sin responsable"
depends=$(dpkg-deb -f "$deb" Depends)
for dep in qt6-image-formats-plugins qt6-translations-l10n fonts-noto-core libsecret-1-0 libqt6widgets6 \
    libexiv2-27 libgdal32 libheif1; do
    grep -qE "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends sin $dep: $depends"
done

# Contents.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#' >"$tmp/contents"
expected=(
    /usr/bin/cartofolio
    /usr/lib/cartofolio/cartofolio-gdal.so
    /usr/lib/cartofolio/cartofolio-heif.so
    /usr/lib/cartofolio/cartofolio-heif-decode
    /usr/share/cartofolio/notosans.ttf
    /usr/share/cartofolio/guia-de-uso.html
    /usr/share/applications/$app_id.desktop
    /usr/share/metainfo/$app_id.metainfo.xml
    /usr/share/icons/hicolor/scalable/apps/$app_id.svg
)
for size in 16 24 32 48 64 128 256 512; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
for path in "${expected[@]}"; do
    grep -qxF "$path" "$tmp/contents" || fail "falta $path en el paquete"
done
# Nothing outside /usr, no test programs.
grep -v '^/usr/' "$tmp/contents" | grep -vx '/' && fail "archivos fuera de /usr"
grep -q '/test_' "$tmp/contents" && fail "el paquete lleva programas de prueba"

# Validators, on the files as packaged.
dpkg-deb -x "$deb" "$tmp/root"
desktop-file-validate "$tmp/root/usr/share/applications/$app_id.desktop"
appstreamcli validate --no-net "$tmp/root/usr/share/metainfo/$app_id.metainfo.xml"
for size in 16 24 32 48 64 128 256 512; do
    file "$tmp/root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png" \
        | grep -q "PNG image data, $size x $size" || fail "icono de $size px"
done

# Install, start, uninstall. One check at a time on this machine.
exec 9>/tmp/cartofolio-package-check.lock
flock 9
export DEBIAN_FRONTEND=noninteractive
$sudo dpkg -i "$deb" || true # missing dependencies are apt-get's next
$sudo apt-get -f install -y -q -o DPkg::Lock::Timeout=120
[ "$(dpkg-query -W -f='${db:Status-Status}' cartofolio)" = installed ] || fail "no quedó instalado"
[ -e "$(readlink -f /usr/share/cartofolio/notosans.ttf)" ] || fail "la fuente instalada no lleva a un archivo"
# "Abrir con": the menu entry is registered for photos and folders.
for mime in image/jpeg image/png image/tiff inode/directory; do
    grep -q "^$mime=.*$app_id.desktop" /usr/share/applications/mimeinfo.cache \
        || fail "la entrada de menú no abre $mime"
done

mkdir -p "$tmp/home" "$tmp/fotos"
HOME="$tmp/home" xvfb-run -a -s "-screen 0 1600x1000x24" \
    dbus-run-session -- "$root/scripts/with-keyring.sh" "$root/scripts/check-package.sh" --window "$tmp/fotos"
echo "Ventana instalada: título visto"

if [ -x /usr/bin/cartofolio-batch ]; then
    out=$(HOME="$tmp/home" QT_QPA_PLATFORM=offscreen /usr/bin/cartofolio-batch --version)
    grep -qF "$version" <<<"$out" || fail "cartofolio-batch --version: $out"
    echo "cartofolio-batch --version: $out"
    # The GIS module, found from the installed program: a terrain model
    # (an ASCII grid in WGS 84) opens.
    mkdir -p "$tmp/modelo/fotos"
    printf '%s\n' "ncols 2" "nrows 2" "xllcorner -71.0" "yllcorner -34.0" "cellsize 0.5" "NODATA_value -9999" \
        "500 510" "500 510" >"$tmp/modelo/modelo.asc"
    printf '%s\n' 'GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,298.257223563]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]]' \
        >"$tmp/modelo/modelo.prj"
    out=$(HOME="$tmp/home" QT_QPA_PLATFORM=offscreen /usr/bin/cartofolio-batch --carpeta "$tmp/modelo/fotos" \
        --modelo-elevacion "$tmp/modelo/modelo.asc" 2>&1) || fail "cartofolio-batch con modelo de elevación: $out"
    echo "cartofolio-batch con modelo de elevación: módulo GIS cargado"
fi

dpkg-query -L cartofolio >"$tmp/installed"
$sudo dpkg --purge cartofolio
while read -r path; do
    [ -d "$path" ] && continue # shared folders such as /usr/share/icons stay
    [ -e "$path" ] || [ -L "$path" ] && fail "quedó $path tras desinstalar"
done <"$tmp/installed"
for dir in /usr/share/cartofolio; do
    [ -e "$dir" ] && fail "quedó $dir tras desinstalar"
done
echo "Paquete correcto: contenido, validadores, instalación, ventana y desinstalación"

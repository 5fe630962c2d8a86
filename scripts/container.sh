#!/usr/bin/env bash
# Builds the container image of cartofolio-batch without any image registry:
# a Debian 12 base made with debootstrap and imported into Podman, the
# project's package from scripts/package.sh, then the Containerfile. With a
# folder, also runs one part of a batch over it in the container, without
# network, as the image's own user:
#   scripts/container.sh                       # build localhost/cartofolio:<version>
#   scripts/container.sh FOLDER [K/N] [opts]   # and run part K of N over FOLDER
# PODMAN_OPTS, BUILD_OPTS and RUN_OPTS add options to podman, its build and
# its run (where crun cannot run, e.g. PODMAN_OPTS="--runtime runc" and
# BUILD_OPTS=--isolation=chroot).
set -euo pipefail
cd "$(dirname "$0")/.."
base=localhost/debian:12
if ! podman image exists "$base"; then
    rootfs=$(mktemp -d)
    trap 'rm -rf "$rootfs"' EXIT
    debootstrap --variant=minbase bookworm "$rootfs" http://deb.debian.org/debian
    tar -C "$rootfs" -c . | podman import - "$base"
fi
deb=$(ls build/package/cartofolio_*_amd64.deb 2>/dev/null | head -n 1 || true)
[ -n "$deb" ] || deb=$(scripts/package.sh | tail -n 1)
version=$(basename "$deb" | sed -E 's/^cartofolio_([^_]+)_amd64\.deb$/\1/')
image=localhost/cartofolio:$version
# shellcheck disable=SC2086
podman ${PODMAN_OPTS:-} build ${BUILD_OPTS:-} -f Containerfile --build-arg BASE="$base" -t "$image" \
    "$(dirname "$deb")"
echo "$image"

[ $# -ge 1 ] || exit 0
folder=$(realpath "$1")
part=${2:-1/1}
shift $(($# >= 2 ? 2 : 1))
# As the folder's owner, so that what the batch writes stays theirs.
# shellcheck disable=SC2086
exec podman ${PODMAN_OPTS:-} run ${RUN_OPTS:-} --rm --network=none --user "$(stat -c %u:%g "$folder")" \
    -v "$folder:/fotos" "$image" --carpeta /fotos --parte "$part" --json "$@"

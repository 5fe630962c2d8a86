# cartofolio-batch in a container, for Kubernetes, Podman or Docker: Debian 12
# with the project's own package and nothing else. Built from the folder that
# holds the package (scripts/package.sh writes build/package/):
#   podman build -f Containerfile -t localhost/cartofolio:0.1.0 build/package
# scripts/container.sh does that, from a Debian base made with debootstrap.
# Packages come from Debian while the image is built; at run time the batch
# needs no network at all.
ARG BASE=localhost/debian:12
FROM ${BASE}

COPY cartofolio_*_amd64.deb /tmp/
RUN apt-get update \
    && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends /tmp/cartofolio_*_amd64.deb \
    && rm -rf /var/lib/apt/lists/* /tmp/cartofolio_*_amd64.deb \
    && useradd --create-home --uid 1000 --user-group cartofolio

# Photos are mounted, and written, as this user: give the volume to uid 1000
# (or run with --user / runAsUser of its owner).
USER 1000:1000
WORKDIR /home/cartofolio
ENV QT_QPA_PLATFORM=offscreen
ENTRYPOINT ["cartofolio-batch"]
CMD ["--help"]

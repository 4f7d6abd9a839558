#!/usr/bin/env bash
# old-glibc.sh DIR: unpacks Debian 11's C library (glibc 2.31) and libcurl
# (7.74), with everything they need, into DIR, so that a program can be run
# there through DIR's own loader:
#   DIR/run PROGRAM ARGS...
# It asks the machine's own Debian archive (the URIs of its apt sources) for
# the older release, through a private apt state; nothing is installed.
set -euo pipefail
dir=$(realpath -m "$1")
suite=bullseye
[ -x "$dir/run" ] && exit 0

uri=$(grep -h -E '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2; exit}' || true)
[ -n "$uri" ] || uri=$(grep -h -E '^deb ' /etc/apt/sources.list 2>/dev/null | sed -E 's/\[[^]]*\]//' | awk '{print $2; exit}' || true)
[ -n "$uri" ] || { echo "old-glibc.sh: no Debian archive in the apt sources" >&2; exit 1; }

state="$dir/apt"
mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/etc" "$dir/root"
: > "$state/status"
echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main" > "$state/etc/sources.list"
apt_opts=(-o "Dir::State=$state" -o "Dir::State::status=$state/status" -o "Dir::State::Lists=$state/lists"
          -o "Dir::Cache=$state/cache" -o "Dir::Etc::SourceList=$state/etc/sources.list"
          -o "Dir::Etc::SourceParts=/dev/null" -o "Debug::NoLocking=1" -o "APT::Architecture=$(dpkg --print-architecture)"
          -o "APT::Get::AllowUnauthenticated=false" -o "APT::Install-Recommends=false")
apt-get "${apt_opts[@]}" -qq update
apt-get "${apt_opts[@]}" -qq -y --download-only install libc6 libcurl4 libcurl3-gnutls ca-certificates >/dev/null
for deb in "$state"/cache/archives/*.deb; do dpkg-deb -x "$deb" "$dir/root"; done

arch=$(gcc -print-multiarch)
loader=$(ls "$dir"/root/lib/"$arch"/ld-linux-*.so.* | head -n1)
cat > "$dir/run" <<RUN
#!/bin/sh
# Runs a program on Debian 11's C library and libcurl, unpacked beside this file.
exec "$loader" --library-path "$dir/root/lib/$arch:$dir/root/usr/lib/$arch" "\$@"
RUN
chmod +x "$dir/run"
rm -rf "$state/cache/archives"

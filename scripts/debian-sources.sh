# Debian's source packages, for the scripts that build libraries from them
# (windows-deps.sh, macos-deps.sh); sourced, with `sources` (the folder they
# unpack into), `sudo` and `log` set.

# apt-get source needs deb-src entries; a clean machine usually has only deb.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
# The test is whether apt knows a source package of Debian's at all, not
# whether some deb-src line exists (it may be another archive's).
has_deb_src() { [ -n "$(apt-cache showsrc libfyaml 2>/dev/null)" ]; }

add_deb_src() {
  has_deb_src && return 0
  log "adding the deb-src entries for $codename"
  $sudo tee /etc/apt/sources.list.d/vantle-deb-src.sources >/dev/null <<EOF_SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF_SOURCES
  $sudo apt-get update -qq
}

# Unpacks Debian's source package PKG (its patches applied) into
# $sources/PKG and prints that folder. The newest version sometimes lacks a
# file in its pool; the release's own version is tried next.
fetch_source() {
  local pkg=$1 dir=$sources/$1
  if [ ! -d "$dir/src" ]; then
    rm -rf "$dir"
    mkdir -p "$dir/dl"
    (cd "$dir/dl" && { apt-get source -qq "$pkg" >/dev/null 2>&1 ||
                         apt-get source -qq "$pkg/$codename" >/dev/null; })
    local tree
    tree=$(find "$dir/dl" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    [ -n "$tree" ] || { log "no source tree for $pkg" >&2; exit 1; }
    mv "$tree" "$dir/src"
    rm -rf "$dir/dl"
  fi
  echo "$dir/src"
}

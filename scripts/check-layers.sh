#!/usr/bin/env bash
# Checks that every #include "…" in src/ points down the layers (see src/CMakeLists.txt):
#   ports  <  core/base  <  core/time, core/zones (the computations) and core/store  <  core/views
#   adapters see ports, core/base and each other;  ui sees ports and core;  app sees everything.
# ui and app talk to X11 and D-Bus only through the adapters: neither includes xcb's or QtDBus's
# headers. Prints each include that points the wrong way and exits 1 if there is one.
set -euo pipefail
cd "$(dirname "$0")/../src"

layer() {  # the layer a path under src/ belongs to
  case $1 in
    ports/*) echo ports ;;
    core/base/*) echo base ;;
    core/time/* | core/zones/*) echo computations ;;
    core/store/*) echo store ;;
    core/views/*) echo views ;;
    adapters/*) echo adapters ;;
    ui/*) echo ui ;;
    app/*) echo app ;;
    *) echo unknown ;;
  esac
}

allowed() {  # may a file of layer $1 include one of layer $2?
  case "$1:$2" in
    ports:ports) ;;
    base:ports | base:base) ;;
    computations:ports | computations:base | computations:computations) ;;
    store:ports | store:base | store:store) ;;
    views:ports | views:base | views:computations | views:store | views:views) ;;
    adapters:ports | adapters:base | adapters:adapters) ;;
    ui:ports | ui:base | ui:computations | ui:store | ui:views | ui:ui) ;;
    app:*) ;;
    *) return 1 ;;
  esac
}

bad=0
while IFS= read -r file; do
  from=$(layer "$file")
  if [ "$from" = unknown ]; then
    echo "$file: in no layer"; bad=1; continue
  fi
  while IFS= read -r included; do
    [ -e "$included" ] || continue  # a header of the same folder's system, not of src/
    to=$(layer "$included")
    if ! allowed "$from" "$to"; then
      echo "$file ($from) includes $included ($to)"; bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  case $from in
    ui | app)
      while IFS= read -r system; do
        echo "$file ($from) includes $system (the adapters' to include)"; bad=1
      done < <(grep -oE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(xcb/[^>]*|QtDBus[^>]*|QDBus[^>]*)>' "$file" |
               sed 's/.*</</')
      ;;
  esac
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's#^\./##' | sort)

[ "$bad" = 0 ] && echo "every include points down the layers"
exit "$bad"

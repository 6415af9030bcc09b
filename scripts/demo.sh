#!/usr/bin/env bash
# Builds Kelp, makes a fresh demo store and home under demo/ (never the real HOME) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target kelp kelp-import
top=$(pwd)
demo=${KELP_DEMO_DIR:-$top/demo}
rm -rf "$demo"
mkdir -p "$demo/store" "$demo/home/kelp"
chmod 700 "$demo/home" "$demo/home/kelp"
editor=${EDITOR:-}
if [ -z "$editor" ]; then
    for e in sensible-editor nano vim vi; do
        if command -v "$e" >/dev/null; then editor=$e; break; fi
    done
fi
cat > "$demo/home/kelp/config" <<CONF
editor ${editor:-vi}
host example.org
name Demo User
user demo
reply $demo/home/reply.zip
signature $demo/home/kelp/signature
sent-mail sent-mail
sent-news sent-news
charset iso-8859-1
CONF
printf 'Demo User -- reading offline\n' > "$demo/home/kelp/signature"
chmod 600 "$demo/home/kelp/config" "$demo/home/kelp/signature"
for f in data/help/*.hlp; do [ -e "$f" ] && cp "$f" "$demo/store/"; done
# data/demo holds readable messages: news/ articles filed by their Newsgroups header, mail/ new
# mail and an mbox of old mail whose X-Status letters are kept (see data/demo/README).
if [ -d data/demo ] && [ -x build/import/kelp-import ]; then
    if ! KELP="$demo/store" HOME="$demo/home" build/import/kelp-import data/demo; then
        echo "demo: importing data/demo failed; the store may be empty" >&2
    fi
fi
echo "Demo store: $demo/store, home: $demo/home" >&2
[ -t 0 ] || exit 0
exec env KELP="$demo/store" HOME="$demo/home" build/app/kelp "$@"

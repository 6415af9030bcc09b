#!/usr/bin/env bash
# Installs the Debian packages Kelp needs to build, test and run, when any is missing.
# Servers the tests talk to (INN) are installed but never started here: each test starts a
# private instance of its own and stops it.
set -euo pipefail
packages=(build-essential cmake pkg-config clang libclang-rt-14-dev libgtest-dev libgmock-dev
    libbenchmark-dev libvterm-dev libgdbm-dev libpcre2-dev libgmime-3.0-dev zip unzip python3 tmux
    mutt groff-base libgnutls28-dev gnutls-bin openssl inn2 slrnpull msmtp python3-aiosmtpd)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}" >&2
# No question may stop the install (slrnpull asks when it should run). sudo clears the
# environment, so the front end is named again on its command line.
export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo env DEBIAN_FRONTEND=noninteractive); fi
# No package may start its daemon: a policy-rc.d that forbids it, kept only for the install.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
    "${sudo[@]}" chmod 755 "$policy"
    # Removed however the script ends, a failed install included.
    trap '"${sudo[@]}" rm -f "$policy"' EXIT
fi
# slrnpull's configuration guesses its news server from the host's domain (hostname -d), which
# fails and stops the install on a machine whose host name does not resolve. A server named in
# advance skips the guess; nothing here uses it (bench/fetch.sh gives slrnpull its server with -h).
if [ ! -s /etc/news/server ]; then
    echo 'slrnpull shared/news/server string localhost' | "${sudo[@]}" debconf-set-selections
fi
"${sudo[@]}" apt-get update -q
# inn2's configuration step fails when the host name does not resolve; it then needs a domain
# in inn.conf and a second try.
if ! "${sudo[@]}" apt-get install -y -q "${missing[@]}"; then
    if [ -f /etc/news/inn.conf ] && ! grep -q '^domain:' /etc/news/inn.conf; then
        "${sudo[@]}" sed -i 's/^#\{0,1\}domain:.*/domain: kelp.test/' /etc/news/inn.conf
        grep -q '^domain:' /etc/news/inn.conf ||
            echo 'domain: kelp.test' | "${sudo[@]}" tee -a /etc/news/inn.conf >/dev/null
    fi
    "${sudo[@]}" dpkg --configure -a
    "${sudo[@]}" apt-get install -y -q "${missing[@]}"
fi
exit 0

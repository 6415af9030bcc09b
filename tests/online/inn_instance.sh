#!/usr/bin/env bash
# Sets up a private INN instance under DIR and runs it in the foreground as user news:
#   inn_instance.sh DIR PORT [TLSPORT]
# Everything lives under DIR: configuration, spool, history, logs. Readers from 127.0.0.1
# read and post; user "reader" with password "secret" is accepted by AUTHINFO; 127.0.0.2 is a
# peer that feeds by IHAVE. With DIR/tls/server.crt and server.key present, nnrpd offers
# STARTTLS on PORT and a second nnrpd answers NNTPS on TLSPORT.
set -euo pipefail
dir=$1 port=$2 tlsport=${3:-}
bin=/usr/lib/news/bin
mkdir -p "$dir"/{etc,db,run,log,tmp,http,spool/{articles,overview,outgoing,incoming,archive}}
cat >"$dir/etc/inn.conf" <<CONF
domain: kelp.test
pathhost: kelp.test
fromhost: kelp.test
server: 127.0.0.1
bindaddress: 127.0.0.1
port: $port
nnrpdpostport: $port
organization: "Kelp test"
mta: /bin/true
pathnews: /usr/lib/news
pathbin: $bin
pathcontrol: $bin/control
pathfilter: /etc/news/filter
pathdb: $dir/db
pathetc: $dir/etc
pathrun: $dir/run
pathlog: $dir/log
pathhttp: $dir/http
pathtmp: $dir/tmp
pathspool: $dir/spool
patharticles: $dir/spool/articles
pathoverview: $dir/spool/overview
pathoutgoing: $dir/spool/outgoing
pathincoming: $dir/spool/incoming
patharchive: $dir/spool/archive
ovmethod: tradindexed
hismethod: hisv6
artcutoff: 0
enableoverview: true
storeonxref: true
wireformat: true
pgpverify: false
doinnwatch: false
docnfsstat: false
htmlstatus: false
maxartsize: 1000000
localmaxartsize: 1000000
nnrpdloadlimit: 0
logsitename: false
nicekids: 0
readertrack: false
addinjectionpostinghost: false
CONF
if [ -f "$dir/tls/server.crt" ]; then
    cat >>"$dir/etc/inn.conf" <<CONF
tlscapath: $dir/tls
tlscertfile: $dir/tls/server.crt
tlskeyfile: $dir/tls/server.key
CONF
fi
cat >"$dir/etc/readers.conf" <<CONF
auth "local" {
    hosts: "127.0.0.1"
    auth: "ckpasswd -f $dir/etc/passwd"
    default: "<local>"
}
access "local" {
    users: "*"
    newsgroups: "*"
    access: RPA
}
CONF
printf 'reader:%s\n' "$(openssl passwd -6 secret)" >"$dir/etc/passwd"
cat >"$dir/etc/incoming.conf" <<'CONF'
streaming: true
max-connections: 8
peer feeder {
    hostname: "127.0.0.2"
}
CONF
printf 'ME:*::\n' >"$dir/etc/newsfeeds"
cat >"$dir/etc/storage.conf" <<'CONF'
method tradspool {
    newsgroups: *
    class: 0
}
CONF
printf '/remember/:11\n*:A:never:never:never\n' >"$dir/etc/expire.ctl"
for f in distrib.pats distributions moderators control.ctl control.ctl.local localgroups subscriptions; do
    : >"$dir/etc/$f"
done
if [ ! -f "$dir/db/active" ]; then
    printf 'control 0000000000 0000000001 n\ncontrol.cancel 0000000000 0000000001 n\njunk 0000000000 0000000001 n\n' >"$dir/db/active"
    [ -f "$dir/groups" ] && cat "$dir/groups" >>"$dir/db/active"
    : >"$dir/db/active.times"
    : >"$dir/db/newsgroups"
    : >"$dir/db/history"
    chown -R news:news "$dir"
    INNCONF=$dir/etc/inn.conf setpriv --reuid news --regid news --init-groups \
        "$bin/makedbz" -i -o -f "$dir/db/history"
fi
chown -R news:news "$dir"
export INNCONF=$dir/etc/inn.conf
if [ -n "$tlsport" ]; then
    setpriv --reuid news --regid news --init-groups \
        "$bin/nnrpd" -D -f -b 127.0.0.1 -p "$tlsport" -S &
fi
exec setpriv --reuid news --regid news --init-groups "$bin/innd" -f -c 0

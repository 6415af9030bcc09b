#!/usr/bin/env python3
"""Builds large synthetic stores from real messages, re-used with new Message-IDs.

  make_store.py mail COUNT OUT      OUT/inbox.mbox: COUNT mail messages
  make_store.py news COUNT GROUPS OUT
                                    OUT/packet: a SOUP packet (AREAS and one rnews area a group)
                                    OUT/spool: the same articles as a news spool (active,
                                    newsgroups, a directory of numbered files a group, each with
                                    its .overview), for the peer readers; not made
                                    when NO_SPOOL is set

The real messages are the mail corpus beside the project (../shared/corpora, or $CORPUS). Each
copy gets a new Message-ID, and a reply keeps pointing at a copy made before it, so that threads
stay threads. COUNT articles are spread over GROUPS groups: the first group gets half of them
when GROUPS > 1 (one large group beside many small ones), all of them when GROUPS is 1.
"""
import email.utils
import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.environ.get("CORPUS", os.path.join(HERE, "..", "..", "shared", "corpora"))
DROPPED = re.compile(rb"^(message-id|references|in-reply-to|newsgroups|path|xref|lines|"
                     rb"date|x-status|status|from |>from )", re.I)


def real_messages():
    """(header lines, body) of every message of the corpus with a From and a Subject."""
    found = []
    for root, _, files in sorted(os.walk(CORPUS)):
        for name in sorted(files):
            path = os.path.join(root, name)
            try:
                data = open(path, "rb").read()
            except OSError:
                continue
            data = data.replace(b"\r\n", b"\n")
            head, sep, body = data.partition(b"\n\n")
            if not sep:
                continue
            lines = []
            for line in head.split(b"\n"):
                if line[:1] in (b" ", b"\t") and lines:
                    lines[-1] += b"\n" + line
                else:
                    lines.append(line)
            if not any(l.lower().startswith(b"from:") for l in lines):
                continue
            if not any(l.lower().startswith(b"subject:") for l in lines):
                continue
            lines = [l for l in lines if l and not DROPPED.match(l)]
            found.append((lines, body if body.endswith(b"\n") else body + b"\n"))
    if not found:
        sys.exit("no messages found under %s (set CORPUS)" % CORPUS)
    return found


def header_value(lines, name):
    name = name.lower() + b":"
    for line in lines:
        if line.lower().startswith(name):
            return line[len(name):].strip().replace(b"\n", b" ").replace(b"\t", b" ")
    return b""


def copies(count, seed, numbers=None):
    """(number, headers, body, message id, references, date) of copies 0 .. COUNT-1 (or of the
    given numbers), each the same whatever else is made."""
    source = real_messages()
    start = int(time.time()) - 3 * 86400
    for n in range(count) if numbers is None else numbers:
        lines, body = source[n % len(source)]
        mid = b"<%d.%s@bench.example>" % (n, seed.encode())
        # Two copies in three answer one made shortly before them.
        refs = b"<%d.%s@bench.example>" % (n - 1 - n % 7, seed.encode()) if n % 3 and n > 7 else b""
        date = email.utils.formatdate(start + n * 3, usegmt=True).encode()
        yield n, lines, body, mid, refs, date


def article_text(lines, body, mid, refs, date, group):
    head = [b"Path: bench.example!not-for-mail", b"Newsgroups: " + group.encode()]
    head += lines
    head += [b"Message-ID: " + mid, b"Date: " + date]
    if refs:
        head.append(b"References: " + refs)
    head.append(b"Lines: %d" % body.count(b"\n"))
    return b"\n".join(head) + b"\n\n" + body


def make_mail(count, out):
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "inbox.mbox"), "wb") as mbox:
        for n, lines, body, mid, refs, date in copies(count, "m"):
            head = lines + [b"Message-ID: " + mid, b"Date: " + date]
            if refs:
                head.append(b"In-Reply-To: " + refs)
            body = re.sub(rb"(?m)^(>*From )", rb">\1", body)
            mbox.write(b"From bench@example.org " +
                       time.strftime("%a %b %d %H:%M:%S %Y", time.gmtime(1700000000 + n)).encode() +
                       b"\n" + b"\n".join(head) + b"\n\n" + body + b"\n")


def group_names(groups):
    tops = ["comp", "rec", "sci", "alt", "news", "misc", "soc", "talk"]
    return ["%s.bench.g%05d" % (tops[i % len(tops)], i) for i in range(groups)]


def make_news(count, groups, out):
    names = group_names(groups)
    packet = os.path.join(out, "packet")
    spool = os.path.join(out, "spool")
    os.makedirs(packet, exist_ok=True)
    os.makedirs(spool, exist_ok=True)
    with_spool = not os.environ.get("NO_SPOOL")
    # The first group takes every other article, the rest are dealt round the other groups;
    # each group is then written whole, so that few files are open at once.
    members = [[] for _ in names]
    for n in range(count):
        members[0 if groups == 1 or n % 2 == 0 else 1 + (n // 2) % (groups - 1)].append(n)
    with open(os.path.join(packet, "AREAS"), "w") as areas, \
            open(os.path.join(spool, "active") if with_spool else os.devnull, "w") as active, \
            open(os.path.join(spool, "newsgroups") if with_spool else os.devnull, "w") as about:
        for i, g in enumerate(names):
            active.write("%s %010d %010d y\n" % (g, len(members[i]), 1 if members[i] else 0))
            about.write("%s\tBench group %s.\n" % (g, g))
            directory = os.path.join(spool, *g.split("."))
            if with_spool:
                os.makedirs(directory, exist_ok=True)
            if not members[i]:
                continue
            areas.write("A%05d\t%s\tun\n" % (i, g))
            with open(os.path.join(packet, "A%05d.MSG" % i), "wb") as area, \
                    open(os.path.join(directory, ".overview") if with_spool else os.devnull,
                         "wb") as overview:
                for number, (n, lines, body, mid, refs, date) in enumerate(
                        copies(count, "n", members[i]), 1):
                    text = article_text(lines, body, mid, refs, date, g)
                    area.write(b"#! rnews %d\n" % len(text))
                    area.write(text)
                    if not with_spool:
                        continue
                    with open(os.path.join(directory, str(number)), "wb") as a:
                        a.write(text)
                    fields = [b"%d" % number, header_value(lines, b"Subject"),
                              header_value(lines, b"From"), date, mid, refs, b"%d" % len(text),
                              b"%d" % body.count(b"\n"),
                              b"Xref: bench.example %s:%d" % (g.encode(), number)]
                    overview.write(b"\t".join(fields) + b"\n")
    if with_spool:
        open(os.path.join(spool, "active.times"), "w").close()
    else:
        os.rmdir(spool)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "mail":
        make_mail(int(sys.argv[2]), sys.argv[3])
    elif len(sys.argv) == 5 and sys.argv[1] == "news":
        make_news(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

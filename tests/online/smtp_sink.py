import asyncio, os, signal, sys
from aiosmtpd.smtp import SMTP

# A real SMTP server for the tests: each message it takes is kept as it came (after the
# protocol's dot-unstuffing) in BOX/NNNN.msg, its recipients in BOX/NNNN.rcpt. It listens on
# a free port of 127.0.0.1 and prints the port once it does; SIGTERM stops it.
box = sys.argv[1]

class Saver:
    def __init__(self):
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(box, "%04d" % self.count)
        with open(base + ".rcpt", "w") as f:
            f.write("".join(r + "\n" for r in envelope.rcpt_tos))
        with open(base + ".tmp", "wb") as f:
            f.write(envelope.original_content)
        os.rename(base + ".tmp", base + ".msg")
        return "250 OK"

loop = asyncio.new_event_loop()
handler = Saver()
server = loop.run_until_complete(
    loop.create_server(lambda: SMTP(handler, hostname="kelp.test"), "127.0.0.1", 0))
loop.add_signal_handler(signal.SIGTERM, loop.stop)
print(server.sockets[0].getsockname()[1], flush=True)
loop.run_forever()
server.close()

"""Drives a full-screen program in an 80 x 25 pseudo-terminal and times what it draws.

Text is looked for in the terminal output with escape sequences and blanks taken out, so a
screen's words are found however the program positions them.
"""
import fcntl
import os
import pty
import re
import select
import struct
import termios
import time

ESCAPE = re.compile(rb"\x1b(\[[0-9;?<>=]*[ -/]*[@-~]|\][^\x07\x1b]*(\x07|\x1b\\)|[()][0-9A-Za-z]|[=>78MDEc])")


class Screen:
    def __init__(self, argv, env, rows=25, columns=80):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.execvpe(argv[0], argv, env)
            finally:
                os._exit(127)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.seen = b""
        self.status = None

    def plain(self):
        return ESCAPE.sub(b"", self.seen).replace(b" ", b"")

    def read_some(self, timeout):
        r, _, _ = select.select([self.fd], [], [], timeout)
        if not r:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        if not data:
            raise EOFError
        self.seen += data
        return True

    def wait_for(self, text, timeout=120):
        """Time at which text had been drawn (since the last press)."""
        want = text.replace(b" ", b"")
        end = time.monotonic() + timeout
        while want not in self.plain():
            left = end - time.monotonic()
            if left <= 0:
                raise TimeoutError("waiting for %r; last output %r" % (text, self.plain()[-300:]))
            try:
                self.read_some(left)
            except EOFError:
                raise TimeoutError("program ended waiting for %r" % text)
        return time.monotonic()

    def quiet(self, ms=200):
        """Reads until the program has drawn nothing for ms."""
        try:
            while self.read_some(ms / 1000):
                pass
        except EOFError:
            pass

    def press(self, keys):
        self.seen = b""
        os.write(self.fd, keys)
        return time.monotonic()

    def wait_exit(self, timeout=60):
        """Time at which the program had ended (its terminal closed and the process reaped)."""
        end = time.monotonic() + timeout
        while True:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
                return time.monotonic()
            if time.monotonic() > end:
                os.kill(self.pid, 9)
                raise TimeoutError("program did not end")
            try:
                self.read_some(0.001)
            except EOFError:
                pass

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, 9)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        os.close(self.fd)


def best(runs, measure):
    """The least of runs measurements, and their median."""
    values = sorted(measure() for _ in range(runs))
    return values[0], values[len(values) // 2]

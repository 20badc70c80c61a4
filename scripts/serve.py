#!/usr/bin/env python3
"""Serves the page's folder on 127.0.0.1, as Python's own http.server does, for
scripts/web.sh and the browser tests: usage: serve.py PORT FOLDER.

Python's server drops a request whose path the file system cannot name (a NUL
byte, /%00) without an answer; here it is answered, as any missing file is."""
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    def send_head(self):
        try:
            return super().send_head()
        except ValueError:  # the path holds a NUL byte: no such file
            self.send_error(http.server.HTTPStatus.NOT_FOUND, "File not found")
            return None


def main():
    if len(sys.argv) != 3 or not sys.argv[1].isdigit():
        sys.exit("usage: serve.py PORT FOLDER")
    handler = functools.partial(Handler, directory=sys.argv[2])
    with http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), handler) as server:
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()

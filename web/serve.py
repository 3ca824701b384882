#!/usr/bin/env python3
"""Serves the built page on 127.0.0.1 on a free port (or --port N) and prints its address.

Usage: serve.py [--port N] [--dir DIR]   (DIR defaults to build/web/page of this checkout)
Files go out gzip-compressed when the browser accepts it, as a web server would send them.
"""
import argparse
import functools
import gzip
import http.server
import io
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TYPES = {".wasm": "application/wasm", ".js": "text/javascript", ".data": "application/octet-stream",
         ".html": "text/html; charset=utf-8", ".css": "text/css", ".png": "image/png"}


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, **TYPES}
    _gzipped = {}

    def log_message(self, fmt, *args):
        if os.environ.get("TENROOMS_SERVE_LOG"):
            super().log_message(fmt, *args)

    def send_head(self):
        path = self.translate_path(self.path)
        accepts = "gzip" in self.headers.get("Accept-Encoding", "")
        if not accepts or not os.path.isfile(path):
            return super().send_head()
        try:
            st = os.stat(path)
            key = (path, st.st_mtime_ns, st.st_size)
            body = self._gzipped.get(key)
            if body is None:
                with open(path, "rb") as f:
                    body = gzip.compress(f.read(), 6)
                self._gzipped.clear()  # one file at a time is enough for a local server
                self._gzipped[key] = body
        except OSError:
            self.send_error(404, "File not found")
            return None
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        return io.BytesIO(body)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A tab closed mid-download is no fault of the server's.
        if isinstance(sys.exc_info()[1], ConnectionError):
            return
        super().handle_error(request, client_address)


def main():
    ap = argparse.ArgumentParser(description="Serve the Ten Rooms page on 127.0.0.1")
    ap.add_argument("--port", type=int, default=0, help="port (default: a free one)")
    ap.add_argument("--dir", default=os.path.join(HERE, "..", "build", "web", "page"))
    a = ap.parse_args()
    page = os.path.abspath(a.dir)
    if not os.path.isfile(os.path.join(page, "index.html")):
        sys.exit(f"serve.py: no page in {page} (run scripts/build-web first)")
    handler = functools.partial(Handler, directory=page)
    httpd = Server(("127.0.0.1", a.port), handler)
    print(f"Ten Rooms is served at http://127.0.0.1:{httpd.server_address[1]}/", flush=True)
    try:
        httpd.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()

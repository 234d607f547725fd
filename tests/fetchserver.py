"""A bounded HTTP server on 127.0.0.1 for the runtime download scenarios.

It serves named byte strings with Range support and a few faults a case
asks for: the first answer cut short, Range requests ignored, no answer at
all, a slow transfer. Every request is recorded (path and Range header).
The server runs in a thread of the test and stops with stop(), and by
itself after a time limit."""

import http.server
import os
import socketserver
import threading
import time

LIFETIME_SECONDS = 240


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        server = self.server.owner
        with server.lock:
            server.requests.append((self.path, self.headers.get("Range")))
            cut = server.cut_once and not server.cut_done
            if cut:
                server.cut_done = True
        data = server.files.get(self.path)
        if server.silent:
            server.stopping.wait(LIFETIME_SECONDS)
            return
        if data is None:
            self.send_error(404)
            return
        start = 0
        ranged = self.headers.get("Range")
        if ranged and server.ranges and ranged.startswith("bytes=") and ranged.endswith("-"):
            start = int(ranged[6:-1])
            if start >= len(data):
                self.send_error(416)
                return
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
        else:
            self.send_response(200)
        self.send_header("Content-Length", str(len(data) - start))
        self.send_header("Accept-Ranges", "bytes" if server.ranges else "none")
        self.end_headers()
        body = data[start:]
        if cut:
            body = body[:len(body) // 2]
        step = server.chunk
        try:
            for offset in range(0, len(body), step):
                if server.stopping.is_set():
                    return
                self.wfile.write(body[offset:offset + step])
                if server.delay:
                    time.sleep(server.delay)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            return
        if cut:
            self.close_connection = True
            self.connection.shutdown(2)


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class FetchServer:
    def __init__(self, files, cut_once=False, ranges=True, silent=False, delay=0.0, chunk=1 << 16):
        self.files = dict(files)
        self.cut_once = cut_once
        self.cut_done = False
        self.ranges = ranges
        self.silent = silent
        self.delay = delay
        self.chunk = chunk
        self.requests = []
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.httpd = _Server(("127.0.0.1", 0), _Handler)
        self.httpd.owner = self
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
        self.thread.start()
        self.timer = threading.Timer(LIFETIME_SECONDS, self.stop)
        self.timer.daemon = True
        self.timer.start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def stop(self):
        self.stopping.set()
        self.timer.cancel()
        self.httpd.shutdown()
        self.httpd.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

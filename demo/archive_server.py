#!/usr/bin/env python3
"""Serves this week's listings archive (and XMLTV guide) to the demo's updater, on 127.0.0.1 only.

Usage: archive_server.py ARCHIVE [--port 8936] [--mode ok|404|garbage|cut]

GET /download/zizerozi.zip answers with the bytes of ARCHIVE, read afresh for every request, so
a regenerated archive is served without a restart; GET /epg/guide.xml.gz answers with the XMLTV
guide that make_demo.py writes beside the archive's folder; every other path, or a missing file,
answers 404. The other modes show how the guide reports a failed update:
  404      the archive's address answers 404
  garbage  200 with a page that is no ZIP archive
  cut      the archive's Content-Length, then only half of its bytes and a closed connection
"""
import argparse
import http.server
import os
import sys

ARCHIVE_PATH = "/download/zizerozi.zip"
GUIDE_PATH = "/epg/guide.xml.gz"


def make_handler(archive, mode):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def body(self):
            path = self.path.split("?", 1)[0]
            if path == GUIDE_PATH and mode == "ok":
                guide = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(archive))), "epg", "guide.xml.gz")
                try:
                    with open(guide, "rb") as f:
                        return f.read()
                except OSError:
                    return None
            if path != ARCHIVE_PATH or mode == "404":
                return None
            if mode == "garbage":
                return b"<html><body>no archive here</body></html>"
            try:
                with open(archive, "rb") as f:
                    return f.read()
            except OSError:
                return None

        def answer(self, with_body):
            data = self.body()
            if data is None:
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.send_header("Connection", "close")
                self.end_headers()
                return
            self.send_response(200)
            self.send_header("Content-Type", "text/html" if mode == "garbage" else "application/zip")
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Connection", "close")
            self.end_headers()
            if with_body:
                self.wfile.write(data[: len(data) // 2] if mode == "cut" else data)
            self.close_connection = True

        def do_GET(self):
            self.answer(True)

        def do_HEAD(self):
            self.answer(False)

        def log_message(self, fmt, *args):
            sys.stderr.write("archive server: %s\n" % (fmt % args))

    return Handler


def main():
    parser = argparse.ArgumentParser(description="Serve the demo's weekly archive on 127.0.0.1.")
    parser.add_argument("archive", help="the ZIP file to serve at " + ARCHIVE_PATH)
    parser.add_argument("--port", type=int, default=8936)
    parser.add_argument("--mode", choices=["ok", "404", "garbage", "cut"], default="ok")
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), make_handler(args.archive, args.mode))
    server.daemon_threads = True
    sys.stderr.write("archive server: http://127.0.0.1:%d%s -> %s (%s)\n"
                     % (args.port, ARCHIVE_PATH, args.archive, args.mode))
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()

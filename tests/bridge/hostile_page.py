#!/usr/bin/python3
"""A page of another site that points many picture streams at the bridge.

Usage: hostile_page.py BRIDGE_PORT COUNT

The page, served from a port of its own, holds COUNT pictures whose addresses are
http://aN.localhost:BRIDGE_PORT/api/camera/stream, each under a name of its
own (Chromium sends every *.localhost name to this computer, and keeps only
a few connections open to any one name). Once every picture has loaded or
failed, Stop is sent to the bridge as its own page would send it, and must
be answered 200 within two seconds while the page is still open.
Prints one line per finished step and exits 0 when every step passed.
"""
import http.server
import sys
import threading
import urllib.request

from headless_browser import start_chromium, until_holds

port, count = int(sys.argv[1]), int(sys.argv[2])



class Site(http.server.BaseHTTPRequestHandler):
    """The other site: one empty page."""

    def do_GET(self):  # noqa: N802 - the name http.server calls
        body = b"<!doctype html><title>Another site</title><body></body>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


site = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Site)
threading.Thread(target=site.serve_forever, daemon=True).start()

driver, wait = start_chromium(800)

try:
    driver.get(f"http://127.0.0.1:{site.server_address[1]}/")
    driver.execute_script("""
        const [port, count] = arguments;
        window.settled = 0;
        window.failed = 0;
        for (let i = 0; i < count; i++) {
          const img = new Image();
          img.onload = () => window.settled++;
          img.onerror = () => { window.settled++; window.failed++; };
          img.src = `http://a${i}.localhost:${port}/api/camera/stream`;
          document.body.appendChild(img);
        }""", port, count)
    until_holds(wait, "the pictures never all loaded or failed",
                lambda: driver.execute_script("return window.settled") >= count)
    print(f"pictures settled ({driver.execute_script('return window.failed')} failed)", flush=True)
    request = urllib.request.Request(f"http://127.0.0.1:{port}/api/stop", data=b"", method="POST",
                                     headers={"Content-Type": "text/plain"})
    with urllib.request.urlopen(request, timeout=2) as reply:
        if reply.status != 200:
            raise AssertionError(f"Stop was answered {reply.status}")
    print("stop answered", flush=True)
except Exception as e:  # noqa: BLE001 - the test prints whatever went wrong
    print(f"FAILED: {e!r}", flush=True)
    sys.exit(1)
finally:
    driver.quit()

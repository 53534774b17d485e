"""Fetches from the local server in headless Chromium, from a page of the
server's own origins and from a foreign page, and prints what each page could
read as one JSON object: {"<case>": "<body>" | "blocked"}.

Usage: cors_in_browser.py <server port>"""
import http.server
import json
import socketserver
import sys
import threading

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

PORT = int(sys.argv[1])


class Blank(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"<!DOCTYPE html><html><body>foreign page</body></html>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


foreign = socketserver.TCPServer(("127.0.0.1", 0), Blank)
threading.Thread(target=foreign.serve_forever, daemon=True).start()
FOREIGN = "http://localhost:%d/" % foreign.server_address[1]

FETCH = """
const done = arguments[arguments.length - 1];
fetch(arguments[0], arguments[1]).then(r => r.text()).then(t => done(t), e => done("blocked"));
"""

options = Options()
for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"):
    options.add_argument(argument)
options.binary_location = "/usr/bin/chromium"
driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
driver.set_script_timeout(20)
results = {}
try:
    target = "http://127.0.0.1:%d/api/probe" % PORT
    # A page of the server itself, under its other name: an own origin.
    driver.get("http://localhost:%d/" % PORT)
    results["own GET"] = driver.execute_async_script(FETCH, target, {"credentials": "include"})
    results["own JSON POST"] = driver.execute_async_script(
        FETCH, target, {"method": "POST", "credentials": "include",
                        "headers": {"Content-Type": "application/json"}, "body": "{}"})
    driver.get(FOREIGN)
    results["foreign GET"] = driver.execute_async_script(FETCH, target, {"credentials": "include"})
    results["foreign JSON POST"] = driver.execute_async_script(
        FETCH, target, {"method": "POST", "credentials": "include",
                        "headers": {"Content-Type": "application/json"}, "body": "{}"})
    # A form-like POST needs no preflight; the server must refuse it itself.
    results["foreign form POST"] = driver.execute_async_script(
        FETCH, target, {"method": "POST", "mode": "no-cors", "credentials": "include",
                        "headers": {"Content-Type": "text/plain"}, "body": "x"})
finally:
    driver.quit()
    foreign.shutdown()
print(json.dumps(results))

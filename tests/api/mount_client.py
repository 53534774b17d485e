"""Speaks to the local server as the mounted file system's process does: each
request a JSON body posted to /api/<request> with Basic authorization on one
kept-alive connection.

Usage: mount_client.py <server port> <user:password>
Reads a JSON list of [request, parameters] from stdin and prints a JSON list
of {"status": <HTTP status>, "body": "<reply body as sent>"}."""
import base64
import http.client
import json
import sys

PORT = int(sys.argv[1])
AUTHORIZATION = "Basic " + base64.b64encode(sys.argv[2].encode("utf-8")).decode("ascii")

connection = http.client.HTTPConnection("127.0.0.1", PORT, timeout=30)
results = []
for name, parameters in json.load(sys.stdin):
    body = json.dumps(parameters).encode("utf-8")
    connection.request("POST", "/api/" + name, body=body, headers={
        "Authorization": AUTHORIZATION,
        "Content-Type": "application/json",
        "User-Agent": "keldarine-mount",
    })
    response = connection.getresponse()
    results.append({"status": response.status, "body": response.read().decode("utf-8")})
    if response.getheader("Connection", "").lower() == "close":
        connection.close()
        connection = http.client.HTTPConnection("127.0.0.1", PORT, timeout=30)
connection.close()
json.dump(results, sys.stdout)

#!/usr/bin/python3
"""A time-stamp server (RFC 3161 over HTTP) for the signing test: each POSTed
request is answered by `openssl ts -reply` with the given authority's key, so
the signature's time stamp is made as a public server makes it, without the
network. Prints its port on the first line of its output.

    tsa_server.py CONFIG KEY CERT
"""

import http.server
import subprocess
import sys
import tempfile

config, key, cert = sys.argv[1:4]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', 0)))
        with tempfile.TemporaryDirectory() as scratch:
            with open(scratch + '/query', 'wb') as f:
                f.write(body)
            result = subprocess.run(['openssl', 'ts', '-reply', '-config', config, '-queryfile', scratch + '/query',
                                     '-inkey', key, '-signer', cert, '-out', scratch + '/reply'],
                                    capture_output=True)
            reply = b''
            if result.returncode == 0:
                with open(scratch + '/reply', 'rb') as f:
                    reply = f.read()
            else:
                sys.stderr.write(result.stderr.decode(errors='replace'))
        self.send_response(200 if reply else 500)
        self.send_header('Content-Type', 'application/timestamp-reply')
        self.send_header('Content-Length', str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
print(server.server_port, flush=True)
server.serve_forever()

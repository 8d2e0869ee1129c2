#!/usr/bin/env python3
"""Loopback RFC 3161 timestamp server on 127.0.0.1, answering with `openssl ts -reply`.

    timestamp_server.py --state-dir DIR [--port N] [--cert PEM --key KEY]

Runs in the foreground until it gets SIGTERM or SIGINT. Once it listens it writes its port to
DIR/port; DIR/requests.log gets one line per answered request. Each POST body is a timestamp
query (application/timestamp-query); the answer is openssl's reply (application/timestamp-reply),
signed with the test timestamp authority of fixtures/ unless --cert and --key name another.
"""
import argparse
import signal
import subprocess
import sys
import tempfile
from http.server import BaseHTTPRequestHandler, HTTPServer
from pathlib import Path

FIXTURES = Path(__file__).resolve().parent / "fixtures"
MAX_QUERY_BYTES = 64 * 1024  # a query is a digest and a few fields: a few hundred bytes

# openssl ts reads the authority's settings from a configuration file only.
CONFIG = """\
[tsa]
default_tsa = zelvar_test_tsa
[zelvar_test_tsa]
serial = {serial}
signer_cert = {cert}
signer_key = {key}
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
"""


def make_handler(config, state_dir):
    log_file = state_dir / "requests.log"

    class Handler(BaseHTTPRequestHandler):
        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            if not 0 < length <= MAX_QUERY_BYTES:
                self.send_error(400, "expected a timestamp query in the body")
                return
            query = self.rfile.read(length)
            with tempfile.TemporaryDirectory(dir=state_dir) as work:
                query_file, reply_file = Path(work, "query.tsq"), Path(work, "reply.tsr")
                query_file.write_bytes(query)
                done = subprocess.run(["openssl", "ts", "-reply", "-config", str(config),
                                       "-queryfile", str(query_file), "-out", str(reply_file)],
                                      capture_output=True)
                if done.returncode != 0:
                    sys.stderr.write(done.stderr.decode(errors="replace"))
                    self.send_error(500, "openssl ts -reply failed")
                    return
                reply = reply_file.read_bytes()
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)
            with open(log_file, "a") as log:
                log.write(f"{self.path} query {len(query)} bytes, reply {len(reply)} bytes\n")

        def log_message(self, *args):
            pass

    return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--state-dir", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert", default=str(FIXTURES / "timestamp-tsa.pem"))
    parser.add_argument("--key", default=str(FIXTURES / "timestamp-tsa.key"))
    args = parser.parse_args()
    state_dir = Path(args.state_dir).resolve()
    state_dir.mkdir(parents=True, exist_ok=True)
    config = state_dir / "tsa.cnf"
    config.write_text(CONFIG.format(serial=state_dir / "serial", cert=Path(args.cert).resolve(),
                                    key=Path(args.key).resolve()))
    (state_dir / "serial").write_text("01\n")

    # One request at a time: openssl ts advances the serial file without a lock.
    server = HTTPServer(("127.0.0.1", args.port), make_handler(config, state_dir))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    port_file = state_dir / "port"
    port_file.with_suffix(".tmp").write_text(f"{server.server_address[1]}\n")
    port_file.with_suffix(".tmp").replace(port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()

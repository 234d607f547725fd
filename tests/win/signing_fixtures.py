"""What the signing scenarios of test_brand.py need: a SoftHSM2 token made
in a temporary folder with a key generated inside it (the key never exists
as a file), certificates made for the test, a time-stamp authority on the
loopback address answering with `openssl ts -reply`, osslsigncode's check,
and a folder's state to compare before and after."""

import hashlib
import http.server
import os
import shutil
import stat
import subprocess
import tempfile
import threading
import unittest

SOFTHSM_MODULE = "/usr/lib/softhsm/libsofthsm2.so"
TOKEN_PIN = "4711-token-pin"


def need_tools():
    for tool in ("osslsigncode", "openssl", "softhsm2-util", "pkcs11-tool"):
        if shutil.which(tool) is None:
            raise unittest.SkipTest(tool + " is not installed (scripts/setup.sh installs it)")
    if not os.path.exists(SOFTHSM_MODULE):
        raise unittest.SkipTest("SoftHSM2's module is missing: " + SOFTHSM_MODULE)


def run(args, env=None, timeout=120):
    process_env = dict(os.environ)
    process_env.update(env or {})
    done = subprocess.run(args, capture_output=True, text=True, env=process_env, timeout=timeout)
    if done.returncode != 0:
        raise AssertionError("%s failed (%d): %s %s" % (args[0], done.returncode, done.stdout, done.stderr))
    return done.stdout


def certificate(folder, name, usage="codeSigning"):
    """A self-signed certificate and its key as files (for the signing
    command's PKCS#12 file, a runtime vendor and the time-stamp authority);
    (certificate, key)."""
    cert, key = os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key")
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
         "-subj", "/CN=Vorn Test " + name, "-addext", "extendedKeyUsage=critical," + usage])
    return cert, key


def pkcs12(folder, name):
    """(certificate, .p12 file, password file) of a new certificate."""
    cert, key = certificate(folder, name)
    p12, password = os.path.join(folder, name + ".p12"), os.path.join(folder, name + ".password")
    with open(password, "w") as f:
        f.write("p12-secret")
    run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", p12, "-passout", "pass:p12-secret"])
    return cert, p12, password


class Token:
    """A SoftHSM2 token in its own folder with an RSA key generated inside
    it and a self-signed certificate made with that key through OpenSSL's
    PKCS#11 engine."""

    def __init__(self, folder):
        need_tools()
        self.folder = folder
        tokens = os.path.join(folder, "tokens")
        os.makedirs(tokens)
        self.conf = os.path.join(folder, "softhsm2.conf")
        with open(self.conf, "w") as f:
            f.write("directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n" % tokens)
        self.env = {"SOFTHSM2_CONF": self.conf}
        run(["softhsm2-util", "--init-token", "--free", "--label", "vorn-test", "--pin", TOKEN_PIN,
             "--so-pin", "so-" + TOKEN_PIN], env=self.env)
        run(["pkcs11-tool", "--module", SOFTHSM_MODULE, "--token-label", "vorn-test", "--login", "--pin", TOKEN_PIN,
             "--keypairgen", "--key-type", "rsa:2048", "--id", "01", "--label", "signer"], env=self.env)
        self.key = "pkcs11:token=vorn-test;object=signer;type=private"
        self.certificate = os.path.join(folder, "token-signer.pem")
        run(["openssl", "req", "-new", "-x509", "-days", "2", "-engine", "pkcs11", "-keyform", "engine",
             "-key", self.key + ";pin-value=" + TOKEN_PIN, "-subj", "/CN=Vorn Test Token Signer",
             "-addext", "extendedKeyUsage=critical,codeSigning", "-out", self.certificate],
            env=dict(self.env, PKCS11_MODULE_PATH=SOFTHSM_MODULE))
        self.pin_file = os.path.join(folder, "pin.txt")
        with open(self.pin_file, "w") as f:
            f.write(TOKEN_PIN + "\n")
        os.chmod(self.pin_file, 0o600)

    def store_certificate(self):
        """Writes the certificate into the token beside its key; its URI."""
        der = os.path.join(self.folder, "token-signer.der")
        run(["openssl", "x509", "-in", self.certificate, "-outform", "der", "-out", der])
        run(["pkcs11-tool", "--module", SOFTHSM_MODULE, "--token-label", "vorn-test", "--login", "--pin", TOKEN_PIN,
             "--write-object", der, "--type", "cert", "--id", "01", "--label", "signer"], env=self.env)
        return "pkcs11:token=vorn-test;object=signer;type=cert"

    def options(self, pin_file=None):
        return ["--pkcs11-module", SOFTHSM_MODULE, "--key", self.key, "--certificate", self.certificate,
                "--pin-file", pin_file or self.pin_file]


class TimeStampAuthority:
    """An RFC 3161 time-stamp server on 127.0.0.1 with a certificate made
    for the test; each request is answered by `openssl ts -reply`. Used as
    a context manager; it stops by itself after `lifetime` seconds."""

    def __init__(self, folder, lifetime=240):
        self.folder = os.path.join(folder, "tsa")
        os.makedirs(self.folder)
        self.certificate, key = certificate(self.folder, "tsa", usage="timeStamping")
        self.config = os.path.join(self.folder, "tsa.cnf")
        serial = os.path.join(self.folder, "serial")
        with open(serial, "w") as f:
            f.write("01\n")
        with open(self.config, "w") as f:
            f.write("[ tsa ]\ndefault_tsa = tsa_config\n[ tsa_config ]\n"
                    "serial = %s\ncrypto_device = builtin\nsigner_cert = %s\nsigner_key = %s\n"
                    "signer_digest = sha256\ndefault_policy = 1.2.3.4.1\ndigests = sha256, sha384, sha512\n"
                    "accuracy = secs:1\nordering = yes\ntsa_name = no\ness_cert_id_chain = no\n"
                    "ess_cert_id_alg = sha256\ncerts = %s\nother_policies = 1.2.3.4.2\n"
                    % (serial, self.certificate, key, self.certificate))
        self.requests = []
        self.lifetime = lifetime

    def __enter__(self):
        authority = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                with tempfile.NamedTemporaryFile(dir=authority.folder, delete=False) as query:
                    query.write(body)
                reply = subprocess.run(["openssl", "ts", "-reply", "-config", authority.config, "-queryfile",
                                        query.name], capture_output=True, timeout=60)
                os.unlink(query.name)
                authority.requests.append((self.headers.get("Content-Type"), reply.returncode))
                self.send_response(200 if reply.returncode == 0 else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply.stdout)))
                self.end_headers()
                self.wfile.write(reply.stdout)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.timer = threading.Timer(self.lifetime, self.server.shutdown)
        self.timer.daemon = True
        self.timer.start()
        return self

    def __exit__(self, *exc):
        self.timer.cancel()
        self.server.shutdown()
        self.server.server_close()


class SilentServer:
    """A server on 127.0.0.1 that takes connections and never answers (a
    context manager; it stops by itself after `lifetime` seconds)."""

    def __init__(self, lifetime=120):
        import socket
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(8)
        self.socket.settimeout(0.2)
        self.url = "http://127.0.0.1:%d/" % self.socket.getsockname()[1]
        self.lifetime = lifetime
        self.held = []
        self.stop = threading.Event()

    def _serve(self):
        import socket
        deadline = threading.Timer(self.lifetime, self.stop.set)
        deadline.daemon = True
        deadline.start()
        while not self.stop.is_set():
            try:
                self.held.append(self.socket.accept()[0])
            except socket.timeout:
                pass
        deadline.cancel()

    def __enter__(self):
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join(5)
        for c in self.held:
            c.close()
        self.socket.close()


def closed_port_url():
    """The address of a port on 127.0.0.1 that nothing listens on."""
    import socket
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return "http://127.0.0.1:%d/" % port


def verify(path, ca_files):
    """osslsigncode's check of a file's signature against the given
    trusted certificates (signers and time-stamp authorities); (ok, output)."""
    folder = tempfile.mkdtemp(prefix="verify-")
    try:
        bundle = os.path.join(folder, "trusted.pem")
        with open(bundle, "w") as out:
            for name in ca_files:
                with open(name) as f:
                    out.write(f.read())
        done = subprocess.run(["osslsigncode", "verify", "-CAfile", bundle, "-TSA-CAfile", bundle, "-in", path],
                              capture_output=True, text=True, timeout=120)
        return done.returncode == 0, done.stdout + done.stderr
    finally:
        shutil.rmtree(folder, True)


def bundle(folder, name, files):
    """One PEM file with the certificates of `files`."""
    path = os.path.join(folder, name)
    with open(path, "w") as out:
        for name in files:
            with open(name) as f:
                out.write(f.read())
    return path


def folder_state(folder):
    """{relative path: (SHA-256, permission bits)} of every file below the
    folder, {relative path + "/": permission bits} of every folder, and
    {relative path: ("link", target)} of every link."""
    state = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs:
            path = os.path.join(root, name)
            if os.path.islink(path):
                state[os.path.relpath(path, folder)] = ("link", os.readlink(path))
            else:
                state[os.path.relpath(path, folder) + "/"] = stat.S_IMODE(os.lstat(path).st_mode)
        for name in files:
            path = os.path.join(root, name)
            if os.path.islink(path):
                state[os.path.relpath(path, folder)] = ("link", os.readlink(path))
                continue
            with open(path, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            state[os.path.relpath(path, folder)] = (digest, stat.S_IMODE(os.lstat(path).st_mode))
    return state


def files_holding(folder, marker):
    """Files below the folder whose bytes hold the marker."""
    found = []
    for root, _, files in os.walk(folder):
        for name in files:
            with open(os.path.join(root, name), "rb") as f:
                if marker in f.read():
                    found.append(os.path.join(root, name))
    return found

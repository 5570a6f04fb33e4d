"""Certificates made at test time for the HTTPS roads, with the openssl
command-line tool: a CA, a server certificate for "localhost" signed by it,
the pin of a certificate's key, and the CA store of the sandbox.

Nothing is committed but this code: every CA and key is made in a work
folder of the test (or of the demo) and removed with it.

  certificates.py CA_DIR          (the demo) makes CA_DIR/ca.pem, ca.key,
                                  server.pem and server.key

The installer reads the desktop's CA store (first of all
/etc/ssl/certs/ca-certificates.crt). trust_only() puts a bundle holding only
the given CA there by a bind mount, which is allowed only inside the private
mount namespace of scripts/sandbox.sh: the machine's own store is never
touched.
"""

import hashlib
import os
import subprocess
import sys

CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
SERVER_NAME = "localhost"   # the stamped host: certificates name hosts, not addresses


class CertificateError(Exception):
    pass


def _openssl(*args):
    proc = subprocess.run(["openssl"] + list(args), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    if proc.returncode != 0:
        raise CertificateError("openssl %s: exit status %d: %s"
                               % (args[0], proc.returncode, proc.stderr.decode(errors="replace")))
    return proc.stdout


def make_ca(folder, name="ca", common_name="DIRoverizo test CA"):
    """A self-signed P-256 CA valid for 30 days: (certificate path, key path)."""
    cert, key = os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key")
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", key, "-out", cert, "-days", "30", "-subj", "/CN=" + common_name,
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return cert, key


def make_server_certificate(folder, ca, name="server", host=SERVER_NAME):
    """A P-256 server certificate for host, signed by ca (a make_ca result):
    (certificate path, key path)."""
    cert, key = os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key")
    request = os.path.join(folder, name + ".csr")
    extensions = os.path.join(folder, name + ".ext")
    with open(extensions, "w") as f:
        f.write("basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=DNS:%s\n" % host)
    _openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", key, "-out", request, "-subj", "/CN=" + host)
    _openssl("x509", "-req", "-in", request, "-CA", ca[0], "-CAkey", ca[1], "-CAcreateserial",
             "-days", "30", "-extfile", extensions, "-out", cert)
    return cert, key


def key_pin(cert):
    """The SHA-256 of the certificate's SubjectPublicKeyInfo, 64 lower-case
    hex digits: the value of a pin(...) entry."""
    public = _openssl("x509", "-in", cert, "-noout", "-pubkey")
    proc = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "DER"], input=public,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode != 0 or not proc.stdout:
        raise CertificateError("openssl pkey: exit status %d" % proc.returncode)
    return hashlib.sha256(proc.stdout).hexdigest()


def trust_only(ca_cert, folder):
    """Makes the CA store that the installer reads hold ca_cert alone, by a
    bind mount over CA_BUNDLE. Refuses (CertificateError) outside a private
    mount namespace made by scripts/sandbox.sh."""
    if os.environ.get("DV_SANDBOX") != "1" or not os.path.ismount("/root"):
        raise CertificateError("the CA store is replaced only inside scripts/sandbox.sh")
    bundle = os.path.join(folder, "ca-bundle.crt")
    with open(ca_cert, "rb") as src, open(bundle, "wb") as dst:
        dst.write(src.read())
    os.chmod(bundle, 0o644)
    proc = subprocess.run(["mount", "--bind", bundle, CA_BUNDLE], stderr=subprocess.PIPE)
    if proc.returncode != 0:
        raise CertificateError("mount --bind %s %s: exit status %d: %s"
                               % (bundle, CA_BUNDLE, proc.returncode,
                                  proc.stderr.decode(errors="replace")))


def main(argv):
    if len(argv) != 2:
        print("usage: certificates.py CA_DIR", file=sys.stderr)
        return 2
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    try:
        ca = make_ca(folder)
        make_server_certificate(folder, ca)
    except CertificateError as e:
        print("certificates.py: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

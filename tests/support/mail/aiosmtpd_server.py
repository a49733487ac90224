#!/usr/bin/python3
"""SMTP peer for the mail tests: aiosmtpd on 127.0.0.1 with AUTH LOGIN and
PLAIN for one account, in plain text, with STARTTLS (required before any
mail or AUTH) or with TLS from the first byte. Every message received is
written to the record folder as NNNN.eml (the data as received, line ends
kept) and NNNN.env (the envelope: "mail_from=...", one "rcpt_to=..." per
recipient, "login=..." for the authenticated user, "tls=..." for the TLS
version the message came through, empty in plain text), the .env file last,
so a reader that sees it sees the whole message; with --no-sync the files
are not synced to disk (for benchmarks, which time the client and not the
server's disk). With --refuse-file, every recipient is refused while that
file exists, with the reply written in its first line ("451 4.3.0 Try again
later", "550 5.1.1 No such user"), so a test can make the server refuse for
a while. Runs until SIGTERM or SIGINT."""

import argparse
import os
import signal
import ssl
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Recorder:
    def __init__(self, folder, sync=True, refuse_file=None):
        self.folder = folder
        self.sync = sync
        self.refuse_file = refuse_file
        self.count = 0
        self.lock = threading.Lock()

    def _write(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path + ".tmp", "wb") as out:
            out.write(data)
            if self.sync:
                out.flush()
                os.fsync(out.fileno())
        os.rename(path + ".tmp", path)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.refuse_file:
            try:
                with open(self.refuse_file, encoding="utf-8") as refusal:
                    reply = refusal.readline().strip()
                if reply:
                    return reply
            except FileNotFoundError:
                pass
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            number = self.count
        login = session.auth_data if session.authenticated else b""
        if isinstance(login, bytes):
            login = login.decode("utf-8", "replace")
        lines = ["mail_from=" + (envelope.mail_from or "")]
        lines += ["rcpt_to=" + rcpt for rcpt in envelope.rcpt_tos]
        lines.append("login=" + login)
        tls = server.transport.get_extra_info("ssl_object")
        lines.append("tls=" + (tls.version() if tls is not None else ""))
        self._write("%04d.eml" % number, envelope.original_content)
        self._write("%04d.env" % number, ("\n".join(lines) + "\n").encode("utf-8"))
        return "250 OK message accepted"


def make_authenticator(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        accepted = (mechanism in ("LOGIN", "PLAIN") and isinstance(auth_data, LoginPassword)
                    and auth_data.login == user.encode("utf-8")
                    and auth_data.password == password.encode("utf-8"))
        # handled=False: the server itself answers (235, or 535 on failure).
        return AuthResult(success=accepted, handled=False,
                          auth_data=auth_data.login if accepted else None)
    return authenticate


def main():
    warnings.simplefilter("ignore")
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--allow-anonymous", action="store_true",
                        help="accept mail without AUTH")
    parser.add_argument("--tls", choices=["none", "starttls", "implicit"], default="none")
    parser.add_argument("--certificate", help="PEM certificate for TLS")
    parser.add_argument("--key", help="PEM key of the certificate")
    parser.add_argument("--without-login", action="store_true",
                        help="offer AUTH PLAIN only")
    parser.add_argument("--refuse-file",
                        help="refuse recipients with the reply in this file while it exists")
    parser.add_argument("--no-sync", action="store_true",
                        help="write the record without syncing it to disk")
    options = parser.parse_args()

    tls = {}
    if options.tls != "none":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.certificate, options.key)
        if options.tls == "starttls":
            tls = {"tls_context": context, "require_starttls": True, "auth_require_tls": True}
        else:
            # aiosmtpd counts only STARTTLS as TLS for AUTH; here every byte is.
            tls = {"ssl_context": context, "auth_require_tls": False}
    else:
        tls = {"auth_require_tls": False}
    controller = Controller(
        Recorder(options.record, sync=not options.no_sync, refuse_file=options.refuse_file),
        hostname="127.0.0.1",
        port=options.port,
        authenticator=make_authenticator(options.user, options.password),
        auth_required=not options.allow_anonymous,
        auth_exclude_mechanism=["LOGIN"] if options.without_login else None,
        **tls,
    )
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    controller.start()
    try:
        signal.sigwait({signal.SIGTERM, signal.SIGINT})
    finally:
        controller.stop()


if __name__ == "__main__":
    main()

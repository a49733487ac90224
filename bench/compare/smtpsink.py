#!/usr/bin/python3
"""SMTP server for the process-level benchmarks: aiosmtpd on 127.0.0.1, in
plain text, with AUTH LOGIN and PLAIN for one account required (or, with
--allow-anonymous, mail taken without AUTH). Unlike the tests' recording
server it keeps nothing on disk but one summary line a message, appended
without fsync ("login=<user> from=<sender> to=<recipients> bytes=<n>
subject=<subject>"), so that what is timed is the client and not the
server's disk. Runs until SIGTERM or SIGINT."""

import argparse
import signal
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Summary:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        login = session.auth_data if session.authenticated else b""
        if isinstance(login, bytes):
            login = login.decode("utf-8", "replace")
        subject = ""
        for line in envelope.original_content.split(b"\r\n"):
            if not line:
                break
            if line.lower().startswith(b"subject:"):
                subject = line[8:].strip().decode("utf-8", "replace")
        text = (f"login={login} from={envelope.mail_from} to={','.join(envelope.rcpt_tos)} "
                f"bytes={len(envelope.original_content)} subject={subject}\n")
        with self.lock, open(self.path, "a") as out:
            out.write(text)
        return "250 OK message accepted"


def make_authenticator(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        accepted = (mechanism in ("LOGIN", "PLAIN") and isinstance(auth_data, LoginPassword)
                    and auth_data.login == user.encode("utf-8")
                    and auth_data.password == password.encode("utf-8"))
        return AuthResult(success=accepted, handled=False,
                          auth_data=auth_data.login if accepted else None)
    return authenticate


def main():
    warnings.simplefilter("ignore")
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--summary", required=True, help="file the message lines go to")
    parser.add_argument("--allow-anonymous", action="store_true")
    options = parser.parse_args()
    controller = Controller(
        Summary(options.summary),
        hostname="127.0.0.1",
        port=options.port,
        authenticator=make_authenticator(options.user, options.password),
        auth_required=not options.allow_anonymous,
        auth_require_tls=False,
    )
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    controller.start()
    try:
        signal.sigwait({signal.SIGTERM, signal.SIGINT})
    finally:
        controller.stop()


if __name__ == "__main__":
    main()

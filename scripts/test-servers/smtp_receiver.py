"""A mail receiver for the tests, on loopback only.

Three listeners share one mailbox file:
  starttls  plain connection that must be upgraded with STARTTLS and must authenticate
  tls       TLS from the first byte; offers AUTH but does not require it
  plain     no TLS at all (a client that insists on encryption must refuse to send here)

Every accepted message is appended to the mailbox as one JSON line, decoded by Python's own
MIME parser (an implementation independent of the one under test): subject and body as text
(the body's canonical CRLF line breaks given as LF), the From and To headers, the envelope, the
body's transfer encoding, whether the session was encrypted and who authenticated. Headers are
decoded with email.header, which follows RFC 2047 in dropping the white space between adjacent
encoded words; the newer header parser keeps it inside display names.

Usage: smtp_receiver.py STATE_DIR   (reads STATE_DIR/cert.pem and key.pem, writes info.json)
"""

import asyncio
import email
import email.header
import email.policy
import json
import os
import ssl
import sys
import threading

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

USERNAME = "quarn-test"
PASSWORD = "receiver secret"


def main(state):
    mailbox = os.path.join(state, "mailbox.jsonl")
    open(mailbox, "a").close()
    lock = threading.Lock()

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(os.path.join(state, "cert.pem"), os.path.join(state, "key.pem"))

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == USERNAME.encode()
              and auth_data.password == PASSWORD.encode())
        if ok:
            return AuthResult(success=True, auth_data=auth_data)
        # Not handled here, so the server answers the refusal itself.
        return AuthResult(success=False, handled=False)

    class Recorder:
        def __init__(self, listener):
            self.listener = listener

        async def handle_DATA(self, server, session, envelope):
            raw = envelope.original_content or envelope.content
            message = email.message_from_bytes(raw, policy=email.policy.default)
            headers = email.message_from_bytes(raw, policy=email.policy.compat32)

            def header(name):
                value = headers.get(name)
                if value is None:
                    return ""
                return str(email.header.make_header(email.header.decode_header(value)))

            login = None
            if session.authenticated and isinstance(session.auth_data, LoginPassword):
                login = session.auth_data.login.decode("utf-8", "replace")
            record = {
                "listener": self.listener,
                "encrypted": self.listener == "tls" or session.ssl is not None,
                "auth": login,
                "mailFrom": envelope.mail_from,
                "rcptTos": list(envelope.rcpt_tos),
                "from": header("From"),
                "to": header("To"),
                "subject": header("Subject"),
                "contentType": message.get_content_type(),
                "charset": message.get_content_charset(),
                "transferEncoding": str(message.get("Content-Transfer-Encoding", "")),
                "body": message.get_content().replace("\r\n", "\n"),
                "raw": raw.decode("utf-8", "replace"),
            }
            line = json.dumps(record, ensure_ascii=False) + "\n"
            with lock:
                with open(mailbox, "a", encoding="utf-8") as f:
                    f.write(line)
            return "250 OK"

    async def serve():
        loop = asyncio.get_running_loop()
        starttls = await loop.create_server(
            lambda: SMTP(Recorder("starttls"), hostname="localhost", tls_context=context,
                         require_starttls=True, auth_required=True, auth_require_tls=True,
                         authenticator=authenticator, enable_SMTPUTF8=True),
            host="127.0.0.1", port=0)
        tls = await loop.create_server(
            lambda: SMTP(Recorder("tls"), hostname="localhost", auth_required=False,
                         auth_require_tls=False, authenticator=authenticator,
                         enable_SMTPUTF8=True),
            host="127.0.0.1", port=0, ssl=context)
        plain = await loop.create_server(
            lambda: SMTP(Recorder("plain"), hostname="localhost", enable_SMTPUTF8=True),
            host="127.0.0.1", port=0)
        info = {
            "starttlsPort": starttls.sockets[0].getsockname()[1],
            "tlsPort": tls.sockets[0].getsockname()[1],
            "plainPort": plain.sockets[0].getsockname()[1],
            "username": USERNAME,
            "password": PASSWORD,
            "caFile": os.path.join(state, "ca.pem"),
            "mailbox": mailbox,
        }
        temporary = os.path.join(state, "info.json.tmp")
        with open(temporary, "w") as f:
            json.dump(info, f)
        os.replace(temporary, os.path.join(state, "info.json"))
        await asyncio.Event().wait()

    asyncio.run(serve())


if __name__ == "__main__":
    main(sys.argv[1])

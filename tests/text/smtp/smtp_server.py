#!/usr/bin/python3
"""An SMTP server on loopback for the mail tests, in front of it a relay that records every byte
the client sends. Prints "PORT <n>" once it listens (n: the relay's port) and runs until its
standard input closes.

  smtp_server.py OUT [--greeting TEXT] [--tls CERT KEY] [--auth LOGIN PASSWORD] [--refuse ADDR]

Each message received is written to OUT/message-<k>.eml (as it arrived, lines that began with a
doubled dot undone), its envelope to OUT/envelope-<k>.txt (sender, then recipients), and what
the client sent on each connection to OUT/wire-<k>.bin (OUT/wire-<k>.done appears when that
connection has ended). --greeting: a server that only greets
with TEXT. --tls: STARTTLS offered with that certificate. --auth: authentication required
(over TLS), with that login and password. --refuse: that recipient is refused (550).
"""
import argparse
import asyncio
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

args = argparse.ArgumentParser()
args.add_argument("out")
args.add_argument("--greeting")
args.add_argument("--tls", nargs=2)
args.add_argument("--auth", nargs=2)
args.add_argument("--refuse")
opts = args.parse_args()
counts = {"message": 0, "wire": 0}


def next_name(kind, ext):
    counts[kind] += 1
    return os.path.join(opts.out, "%s-%d.%s" % (kind, counts[kind], ext))


class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if opts.refuse and address == opts.refuse:
            return "550 5.1.1 no such mailbox here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        name = next_name("message", "eml")
        with open(name + ".tmp", "wb") as f:
            f.write(envelope.original_content)
        with open(name.replace("message-", "envelope-").replace(".eml", ".txt"), "w") as f:
            f.write(envelope.mail_from + "\n" + "\n".join(envelope.rcpt_tos) + "\n")
        os.rename(name + ".tmp", name)
        return "250 OK"


def authenticator(server, session, envelope, mechanism, data):
    good = isinstance(data, LoginPassword) and opts.auth and \
        data.login.decode() == opts.auth[0] and data.password.decode() == opts.auth[1]
    return AuthResult(success=bool(good), handled=False)


def smtp_factory():
    kwargs = {"hostname": "test.invalid"}
    if opts.tls:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(*opts.tls)
        kwargs["tls_context"] = context
    if opts.auth:
        kwargs.update(authenticator=authenticator, auth_required=True, auth_require_tls=True)
    return SMTP(Handler(), **kwargs)


async def greet_only(reader, writer):
    writer.write(opts.greeting.encode() + b"\r\n")
    await writer.drain()
    data = await reader.read(65536)
    with open(next_name("wire", "bin"), "wb") as f:
        f.write(data)
    writer.close()


async def main():
    loop = asyncio.get_running_loop()
    if opts.greeting:
        front = await asyncio.start_server(greet_only, "127.0.0.1", 0)
    else:
        back = await loop.create_server(smtp_factory, "127.0.0.1", 0)
        back_port = back.sockets[0].getsockname()[1]

        async def relay(reader, writer):
            up_reader, up_writer = await asyncio.open_connection("127.0.0.1", back_port)
            wire_name = next_name("wire", "bin")
            wire = open(wire_name, "wb")

            async def pipe(src, dst, record):
                try:
                    while data := await src.read(65536):
                        if record:
                            wire.write(data)
                            wire.flush()
                        dst.write(data)
                        await dst.drain()
                except ConnectionError:
                    pass
                finally:
                    dst.close()

            await asyncio.gather(pipe(reader, up_writer, True), pipe(up_reader, writer, False))
            wire.close()
            # The connection is over: nothing more will be added to the wire file.
            open(wire_name.replace(".bin", ".done"), "w").close()

        front = await asyncio.start_server(relay, "127.0.0.1", 0)
    print("PORT %d" % front.sockets[0].getsockname()[1], flush=True)
    # Until the test ends: its end closes our standard input.
    await loop.run_in_executor(None, sys.stdin.read)


asyncio.run(main())

#!/usr/bin/env python3
"""A print server far away: relays a local socket to the tests' CUPS server
and holds every piece of its answers back for a while, as a slow network
between the program and its print server does.

Usage: delayproxy.py LISTEN_SOCKET SERVER_SOCKET MILLISECONDS [hold|drop]

With "hold", the answer to a request that carried a document (more than
8 KB from the client since the server last said anything) is held back
until the file LISTEN_SOCKET.release exists; LISTEN_SOCKET.holding exists
while it waits. With "drop", the connection is closed instead of passing
that answer on, as a network that breaks at the last moment does.
"""
import asyncio
import os
import sys

listen, server, delay = sys.argv[1], sys.argv[2], int(sys.argv[3]) / 1000
upload_answer = sys.argv[4] if len(sys.argv) > 4 else None
DOCUMENT_BYTES = 8192


async def relay(reader, writer, late, link):
    """Passes one direction on; `link` is what both directions of one
    connection share: how much the client sent since the last answer, and
    both writers, so that a drop closes the whole connection."""
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            if not late:
                link["sent"] += len(data)
            else:
                if upload_answer and link["sent"] > DOCUMENT_BYTES:
                    if upload_answer == "drop":
                        for w in link["writers"]:
                            w.close()
                        break
                    open(listen + ".holding", "w").close()
                    while not os.path.exists(listen + ".release"):
                        await asyncio.sleep(0.02)
                    os.unlink(listen + ".holding")
                link["sent"] = 0
                await asyncio.sleep(delay)
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        writer.close()


async def client(reader, writer):
    try:
        server_reader, server_writer = await asyncio.open_unix_connection(server)
    except OSError:
        writer.close()
        return
    link = {"sent": 0, "writers": (writer, server_writer)}
    await asyncio.gather(relay(reader, server_writer, False, link), relay(server_reader, writer, True, link))


async def main():
    if os.path.exists(listen):
        os.unlink(listen)
    relay_server = await asyncio.start_unix_server(client, listen)
    async with relay_server:
        await relay_server.serve_forever()


asyncio.run(main())

#!/usr/bin/env python3
"""A print server far away: relays a local socket to the tests' CUPS server
and holds every piece of its answers back for a while, as a slow network
between the program and its print server does.

Usage: delayproxy.py LISTEN_SOCKET SERVER_SOCKET MILLISECONDS
"""
import asyncio
import os
import sys

listen, server, delay = sys.argv[1], sys.argv[2], int(sys.argv[3]) / 1000


async def relay(reader, writer, late):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            if late:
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
    await asyncio.gather(relay(reader, server_writer, False), relay(server_reader, writer, True))


async def main():
    if os.path.exists(listen):
        os.unlink(listen)
    relay_server = await asyncio.start_unix_server(client, listen)
    async with relay_server:
        await relay_server.serve_forever()


asyncio.run(main())

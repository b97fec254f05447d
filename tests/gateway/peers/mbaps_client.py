#!/usr/bin/python3
# A Modbus/TCP Security client made of pymodbus (Debian's python3-pymodbus):
# its asynchronous TLS client with the MBAP (socket) framer, which keeps the
# MBAP header that Modbus/TCP Security carries inside TLS (this pymodbus's own
# TLS framer leaves it out, and its synchronous TLS client cannot read).
#
#   mbaps_client.py HOST PORT CA CERT KEY UNIT OP...
#
# OP is read:ADDRESS:COUNT or write:ADDRESS:VALUE[,VALUE...] (16-bit
# register values, function 16). One line per OP: "ok [values]" or
# "exception CODE". Exit status 3 when the connection (the TLS handshake)
# fails, 0 otherwise.
import asyncio
import ssl
import sys

from pymodbus.client import AsyncModbusTlsClient
from pymodbus.transaction import ModbusSocketFramer


async def run(host, port, ca, cert, key, unit, ops):
    ctx = ssl.create_default_context(ssl.Purpose.SERVER_AUTH, cafile=ca)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(cert, key)
    client = AsyncModbusTlsClient(host, port=port, framer=ModbusSocketFramer, sslctx=ctx,
                                  server_hostname=host, timeout=5, retries=0, reconnect_delay=0)
    await client.connect()
    if not client.connected:
        print("not connected")
        return 3
    for op in ops:
        kind, address, rest = op.split(":")
        if kind == "read":
            reply = await client.read_holding_registers(int(address), int(rest), slave=unit)
        else:
            values = [int(v, 0) for v in rest.split(",")]
            reply = await client.write_registers(int(address), values, slave=unit)
        if reply.isError():
            print("exception", getattr(reply, "exception_code", "?"))
        else:
            print("ok", getattr(reply, "registers", []))
        sys.stdout.flush()
    closing = client.close()
    if asyncio.iscoroutine(closing):
        await closing
    return 0


def main():
    host, port, ca, cert, key, unit = sys.argv[1:7]
    return asyncio.run(run(host, int(port), ca, cert, key, int(unit), sys.argv[7:]))


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Helpers of scripts/demo.sh; each sub-command does one step of the sandbox set-up.

  demo_sandbox.py agents FIXTURES OUT      agent data with moving counters, one file per server
  demo_sandbox.py rows SCHEMA SECONDS ADDRESS...  scripts adding the three servers, sampled
                                          every SECONDS, to the catalogs made from SCHEMA
  demo_sandbox.py nodesecurity FILE        the management server's SNMP communities
  demo_sandbox.py free-port tcp|udp [PORT [TAKEN...]]  PORT when it is free on loopback, else a
                                          free port (0: any); never one of TAKEN
  demo_sandbox.py sampled FOLDER           servers with rows in Server_Metrics (a number)
  demo_sandbox.py communities              the communities, one per server
  demo_sandbox.py events PORT FILE         the management server's event receiver: takes the
                                          engine's event posts and appends them to FILE

Only the Python standard library is used (Python comes with Debian's snmpsim).
"""
import base64
import http.server
import os
import random
import socket
import sqlite3
import sys

# The demo's servers: community (= agent data file), fixture it is made from, serial number,
# host name, model, operating system, and a load factor for its counters.
SERVERS = [
    ("server-win", "server-win", "FX1234SRV1", "fixture-srv1", "Windows Server 2003", 1.0),
    ("server-linux", "server-linux", "FX1234SRV2", "fixture-srv2", "Linux", 1.4),
    ("server-win-busy", "server-win", "FX1234SRV3", "fixture-srv3", "Windows Server 2003", 2.4),
]
FIRST_DEVICE_KEY = 101
# The network-storage enclosure that every demo server sees through its fibre array (the
# fixtures' shared enclosure): storage-list key, serial, name, model name. It is listed with
# logging on, so the enclosure writes its rows from its first analysis.
ENCLOSURE = (50, "NSE-SER-0001", "Lab Enclosure A", "TVE Fabric Storage Enclosure 300")
DOMAIN = "demo.example"

SYS_UPTIME = "1.3.6.1.2.1.1.3.0"
SYS_NAME = "1.3.6.1.2.1.1.5.0"
SERIAL = "1.3.6.1.4.1.32473.2.2.2.1.0"
# Windows and Linux performance objects of the agents: the values that the engine samples.
PERFORMANCE_SUBTREES = ("1.3.6.1.4.1.32473.19.2.", "1.3.6.1.4.1.32473.23.2.")
BUSY_COLUMNS = ("1.3.6.1.4.1.32473.19.2.3.2.1.4.", "1.3.6.1.4.1.32473.23.2.3.2.1.4.")


def wave(oid, tag, value, load, ordinal):
    """The sine a sampled performance value of the line moves on, as (pace, swing, level,
    ceiling): it runs between level - swing and level + swing, held within 0 and ceiling. None
    for any other line."""
    if tag != "66" or not oid.startswith(PERFORMANCE_SUBTREES):
        return None
    level = float(value)
    ceiling = 0xFFFFFFFF
    if oid.startswith(BUSY_COLUMNS):
        level = min(92.0, level * load)
        ceiling = 100
    elif "32473.19.2.4.2" not in oid and "32473.23.2.4.3" not in oid:
        level *= load  # everything but the available memory grows with the load
    # Rounded as the simulator's data file gives them.
    swing = round(max(1.0, level * 0.3), 1)
    pace = 0.03 + 0.011 * (ordinal % 7)  # each value on its own wave
    return pace, swing, round(level, 1), ceiling


def vary(oid, tag, value, load, ordinal):
    """The line's tag and value, turned into a moving one where the engine samples it."""
    if oid == SYS_UPTIME and tag == "67":
        return "67:numeric", "initial=%s,rate=100" % value
    if tag == "65":  # octet counters: a steady rate, wrapping like the agent's
        rate = int((4000 + int(value) / 4) * load)
        return "65:numeric", "initial=%s,rate=%d,wrap=1" % (value, rate)
    moving = wave(oid, tag, value, load, ordinal)
    if moving:
        pace, swing, level, ceiling = moving
        return "66:numeric", "function=sin,rate=%.3f,scale=%.1f,offset=%.1f,max=%d" % (pace, swing, level, ceiling)
    return tag, value


def value_range(fixtures, community, oid):
    """The lowest and the highest value that the demo's agent of that community (a server of
    SERVERS) sends for the object, as made from its fixture in the folder FIXTURES: the bounds
    of its wave, or the fixture's value where it stands still. A test that needs a value in a
    range reads it here, so that it holds at every phase of the wave and for any fixture."""
    server = next(s for s in SERVERS if s[0] == community)
    for ordinal, found, tag, value in fixture_lines(fixtures, server[1]):
        if found == oid:
            moving = wave(oid, tag, value, server[5], ordinal)
            if not moving:
                return float(value), float(value)
            _pace, swing, level, ceiling = moving
            return max(0.0, level - swing), min(float(ceiling), level + swing)
    raise KeyError("%s has no %s" % (server[1], oid))


def fixture_lines(fixtures, fixture):
    """The lines of an agent fixture as (ordinal, object, tag, value); the ordinal counts every
    line of the file, so that each value keeps its own wave."""
    with open(os.path.join(fixtures, fixture + ".snmprec"), encoding="utf-8") as f:
        for ordinal, line in enumerate(f):
            line = line.rstrip("\r\n")
            if line:
                yield (ordinal, *line.split("|", 2))


def make_agents(fixtures, out):
    os.makedirs(out, exist_ok=True)
    for community, fixture, serial, host, _os, load in SERVERS:
        lines = []
        for ordinal, oid, tag, value in fixture_lines(fixtures, fixture):
            if oid == SYS_NAME:
                value = host
            elif oid == SERIAL:
                value = serial
            else:
                tag, value = vary(oid, tag, value, load, ordinal)
            lines.append("%s|%s|%s" % (oid, tag, value))
        with open(os.path.join(out, community + ".snmprec"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")


def address_number(address):
    host = address.split(":")[0]
    a, b, c, d = (int(x) for x in host.split("."))
    return ((a * 256 + b) * 256 + c) * 256 + d


def sql_text(text):
    return "'" + str(text).replace("'", "''") + "'"


def sql_row(table, columns, values):
    texts = [str(v) if isinstance(v, int) else sql_text(v) for v in values]
    return "INSERT INTO %s (%s) VALUES (%s)\nGO\n" % (table, ", ".join(columns), ", ".join(texts))


def write_rows(schema, addresses, sample_seconds):
    """Scripts that the schema command runs after the catalogs' own: the management
    server's devices, and the product's lists with the servers monitored, logged and
    alerting. The engine's own copy of the discovered servers at its start finds the same."""
    management, product = [], []
    for os_name in ("Linux", "Windows"):
        product.append("INSERT INTO Supported_Software (OS_Name) SELECT %s WHERE NOT EXISTS "
                       "(SELECT 1 FROM Supported_Software WHERE OS_Name = %s)\nGO\n" % (sql_text(os_name), sql_text(os_name)))
    for i, (server, address) in enumerate(zip(SERVERS, addresses)):
        _community, _fixture, serial, host, os_name, _load = server
        # The name the management server lists the server under; its DNS name stays the host's.
        name = os.environ.get("TAV_DEMO_NAME_" + serial, host)
        key = FIRST_DEVICE_KEY + i
        model = "Kelvador QZ410 V4"
        number = address_number(address)
        management.append(sql_row("DEVICES", ["DeviceKey", "GUID", "qeguid", "Name", "fullDNSName", "ProductName",
                                              "ProductType", "timestamp"],
                                  [key, "guid-%d" % key, "qeguid-%d" % key, name, "%s.%s" % (host, DOMAIN), model, 1, 0]))
        management.append(sql_row("DB_DEVICEINFOEX", ["DeviceKey", "SerialNumber", "OSName", "OSVersion", "OSDescription"],
                                  [key, serial, os_name, "", os_name]))
        management.append(sql_row("IPADDRESS", ["DeviceKey", "ipindex", "IPAddress", "IPAddressNumber"],
                                  [key, 0, address, number]))
        management.append(sql_row("CIM_SOFTWAREIDENTITY", ["NodeId", "TARGETTYPE", "VERSIONSTRING", "SnapshotID"],
                                  [key, "TxMgHost.exe", "7.10", -1]))
        product.append(sql_row("TAV_Discovered_Servers",
                               ["Corvane_Device_Key", "Corvane_GUID", "Server_Name", "Product_Name", "Server_Serial",
                                "OS_Name", "OS_Version", "OS_Description", "Server_IP", "Server_IP_Number",
                                "Agent_Version"],
                               [key, "guid-%d" % key, name, model, serial, os_name, "", os_name, address, number, "7.10"]))
        product.append(sql_row("TAV_Monitored_Servers",
                               ["TAV_Device_Key", "Server_Serial", "Mode_Of_Operation", "Analysis_Samples",
                                "Sample_Seconds", "Currently_Discovered", "Is_Monitored"],
                               [i + 1, serial, 3, 5, sample_seconds, 1, 1]))
    key, serial, name, model = ENCLOSURE
    product.append(sql_row("TAV_Licensed_Storage",
                           ["TAV_Device_Key", "Name", "Serial_Number", "Analysis_Samples", "Log_Statistics",
                            "Perf_Status", "Model_Name"],
                           [key, name, serial, 5, 1, 0, model]))
    with open(os.path.join(schema, "management", "90_demo_devices.sql"), "w", encoding="utf-8") as f:
        f.write("-- The demo's discovered servers.\n" + "".join(management))
    with open(os.path.join(schema, "reference", "90_demo_servers.sql"), "w", encoding="utf-8") as f:
        f.write("-- The demo's servers, monitored, logged and alerting, and their shared enclosure.\n" + "".join(product))


def write_nodesecurity(path):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<nodesecurity>"]
    for community, _fixture, _serial, host, _os, _load in SERVERS:
        value = base64.b64encode(community.encode()).decode()
        lines.append('  <node name="%s.%s">' % (host, DOMAIN))
        lines.append('    <credential protocol="snmp" value="%s"/>' % value)
        lines.append("  </node>")
    lines.append("</nodesecurity>")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def free_port(kind, preferred=0, taken=()):
    # Any port is picked at random below the kernel's ephemeral range: one the kernel hands
    # out for port 0 is the kind it hands out next to client sockets, which could take it
    # before the server binds it. The ports handed out before are free until their servers
    # start, so they are skipped.
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            ephemeral_low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        ephemeral_low = 32768
    below = [random.randint(10000, ephemeral_low - 1) for _ in range(200)] if ephemeral_low - 10000 >= 1000 else []
    for port in ([preferred] if preferred and preferred not in taken else []) + below + [0] * 20:
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM if kind == "tcp" else socket.SOCK_DGRAM)
        try:
            s.bind(("127.0.0.1", port))
            if s.getsockname()[1] in taken:
                continue
            return s.getsockname()[1]
        except OSError:
            continue
        finally:
            s.close()
    raise OSError("no free port")


def sampled(folder):
    try:
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(folder, "TAV_v3_0.sqlite"), uri=True, timeout=5)
        n = db.execute("SELECT COUNT(DISTINCT TAV_Device_Key) FROM Server_Metrics").fetchone()[0]
        db.close()
        return n
    except sqlite3.Error:
        return 0


def receive_events(port, path):
    class Receiver(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
            with open(path, "ab") as f:
                f.write(body.rstrip(b"\n") + b"\n")
            self.send_response(200 if self.path == "/tvxevent" else 404)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def log_message(self, *args):
            pass

    http.server.HTTPServer(("127.0.0.1", port), Receiver).serve_forever()


def main(argv):
    if len(argv) >= 3 and argv[0] == "agents":
        make_agents(argv[1], argv[2])
    elif len(argv) == 3 + len(SERVERS) and argv[0] == "rows":
        write_rows(argv[1], argv[3:], int(argv[2]))
    elif len(argv) == 2 and argv[0] == "nodesecurity":
        write_nodesecurity(argv[1])
    elif len(argv) >= 2 and argv[0] == "free-port" and argv[1] in ("tcp", "udp"):
        print(free_port(argv[1], int(argv[2]) if len(argv) >= 3 else 0, {int(p) for p in argv[3:]}))
    elif len(argv) == 2 and argv[0] == "sampled":
        print(sampled(argv[1]))
    elif len(argv) == 3 and argv[0] == "events":
        receive_events(int(argv[1]), argv[2])
    elif len(argv) == 1 and argv[0] == "communities":
        print(" ".join(s[0] for s in SERVERS))
    else:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

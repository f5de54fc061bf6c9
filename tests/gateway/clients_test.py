#!/usr/bin/python3
"""The vurev gateway against Modbus clients that no one here wrote.

Starts vurev-sim with preset operands on a pseudo-terminal, and vurev gateway
on it, listening on a loopback port the system picks.  mbpoll reads all four
tables and writes registers and coils; sixteen pymodbus clients read at once
for a bounded time and check every value against the simulator's memory.
Then the gateway is stopped with SIGTERM, and vurev read, on the same port,
reads back from the PLC what the clients wrote.  Also: a bad configuration
file and a gate the driver refuses end the gateway with 64 and the file's
line.

    clients_test.py BUILD_DIR [CASE...]
"""
import os
import random
import re
import select
import signal
import subprocess
import sys
import tempfile
import threading
import time

from pymodbus.client import ModbusTcpClient

BUILD = os.path.abspath(sys.argv[1])
VUREV = os.path.join(BUILD, "vurev")
SIM = os.path.join(BUILD, "vurev-sim")

# The simulator's memory at start: the area letters of vurev-sim --set.
PRESETS = {
    ("MW", 0, 0): 11, ("MW", 0, 1): -5, ("MW", 0, 2): 300, ("MW", 0, 3): 32767,
    ("MW", 0, 4): -32768, ("MW", 0, 5): 6, ("MW", 0, 6): 7, ("MW", 0, 7): 8,
    ("MD", 0, 10): 70000, ("MD", 0, 11): -70000, ("MD", 0, 12): 2147483647, ("MD", 0, 13): -1,
    ("EW", 0, 0): 1000, ("EW", 0, 1): 2000, ("EW", 0, 2): -3000, ("EW", 0, 3): 4000,
    ("A", 0, 0): 1, ("A", 0, 3): 1, ("A", 0, 9): 1, ("A", 0, 15): 1,
    ("E", 0, 1): 1, ("E", 0, 2): 1, ("E", 0, 14): 1,
}

CONFIG = """
[listen]
port = 0

[[line]]
name = "test"
port = "{port}"
timeout = 0.5

[[line.map]]
table = "holding_registers"
start = 0
gate = "WMW00000:8"
interval = 0.2
writable = true

[[line.map]]
table = "holding_registers"
start = 100
gate = "WMD00010:4"
interval = 0.2
writable = true

[[line.map]]
table = "input_registers"
start = 0
gate = "WEW00000:4"
interval = 0.2

[[line.map]]
table = "coils"
start = 0
gate = "BA00000:16"
interval = 0.2
writable = true

[[line.map]]
table = "discrete_inputs"
start = 0
gate = "BE00000:16"
interval = 0.2
"""

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what, flush=True)


def first_line(process, bound):
    """The first line the process writes to stdout within bound seconds."""
    deadline = time.monotonic() + bound
    data = b""
    while b"\n" not in data and time.monotonic() < deadline:
        ready, _, _ = select.select([process.stdout], [], [], 0.2)
        if ready:
            chunk = os.read(process.stdout.fileno(), 4096)
            if not chunk:
                break
            data += chunk
    return data.split(b"\n")[0].decode()


def finish(process, bound=20):
    try:
        return process.wait(timeout=bound)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None


class Plc:
    """vurev-sim on a pty reached through a short symlink."""

    def __init__(self, directory):
        # The driver takes port names of at most 11 characters.
        self.link = "/tmp/vg%04d" % random.randrange(10000)
        while os.path.lexists(self.link):
            self.link = "/tmp/vg%04d" % random.randrange(10000)
        presets = []
        for (area, group, number), value in PRESETS.items():
            presets += ["--set", "%s%d,%d=%d" % (area, group, number, value)]
        self.process = subprocess.Popen([SIM, "--link", self.link] + presets,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        check(first_line(self.process, 20) == self.link, "vurev-sim prints its link")

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        finish(self.process)


class Gateway:
    def __init__(self, config_path):
        self.process = subprocess.Popen([VUREV, "gateway", "--config", config_path],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = first_line(self.process, 30)
        found = re.match(r"vurev gateway: serving 1 line on 127\.0\.0\.1:(\d+)$", line)
        check(found, "the gateway says where it listens: %r" % line)
        self.port = int(found.group(1)) if found else 0

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        status = finish(self.process)
        err = self.process.stderr.read().decode()
        return status, err


def mbpoll(port, options, values=()):
    """Runs mbpoll, zero-based; returns its exit status, the values it shows
    by address, and its output."""
    command = ["mbpoll", "-m", "tcp", "-p", str(port), "-a", "1", "-0", "-o", "5"] + \
        options + ["127.0.0.1"] + (["--"] + list(values) if values else [])
    run = subprocess.run(command, capture_output=True, text=True, timeout=30)
    shown = {int(a): int(v) for a, v in re.findall(r"^\[(\d+)\]:\s+(-?\d+)", run.stdout, re.M)}
    return run.returncode, shown, run.stdout + run.stderr


def expected_memory():
    words = [PRESETS.get(("MW", 0, n), 0) for n in range(8)]
    doubles = [PRESETS.get(("MD", 0, 10 + n), 0) for n in range(4)]
    inputs = [PRESETS.get(("EW", 0, n), 0) for n in range(4)]
    coils = [PRESETS.get(("A", 0, n), 0) for n in range(16)]
    discretes = [PRESETS.get(("E", 0, n), 0) for n in range(16)]
    return words, doubles, inputs, coils, discretes


def registers_of(doubles):
    """32-bit values as holding registers, high word first."""
    registers = []
    for value in doubles:
        value &= 0xFFFFFFFF
        registers += [value >> 16, value & 0xFFFF]
    return registers


def signed16(value):
    return value - 0x10000 if value >= 0x8000 else value


def case_clients(directory):
    plc = Plc(directory)
    config_path = os.path.join(directory, "gateway.toml")
    with open(config_path, "w") as config:
        config.write(CONFIG.format(port=plc.link))
    gateway = Gateway(config_path)
    port = gateway.port
    try:
        words, doubles, inputs, coils, discretes = expected_memory()
        # The first poll of every entry.
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            status, _, _ = mbpoll(port, ["-t", "1", "-r", "0", "-c", "16", "-1"])
            if status == 0:
                break
            time.sleep(0.1)

        status, values, text = mbpoll(port, ["-t", "4", "-r", "0", "-c", "8", "-1"])
        check(status == 0 and [signed16(values.get(n, 99999)) for n in range(8)] == words,
              "mbpoll reads the holding registers: " + text)
        status, values, text = mbpoll(port, ["-t", "4:int", "-B", "-r", "100", "-c", "4", "-1"])
        check(status == 0 and [values.get(100 + 2 * n) for n in range(4)] == doubles,
              "mbpoll reads 32-bit values, high word first: " + text)
        status, values, text = mbpoll(port, ["-t", "3", "-r", "0", "-c", "4", "-1"])
        check(status == 0 and [signed16(values.get(n, 99999)) for n in range(4)] == inputs,
              "mbpoll reads the input registers: " + text)
        status, values, text = mbpoll(port, ["-t", "0", "-r", "0", "-c", "16", "-1"])
        check(status == 0 and [values.get(n) for n in range(16)] == coils,
              "mbpoll reads the coils: " + text)
        status, values, text = mbpoll(port, ["-t", "1", "-r", "0", "-c", "16", "-1"])
        check(status == 0 and [values.get(n) for n in range(16)] == discretes,
              "mbpoll reads the discrete inputs: " + text)
        status, _, text = mbpoll(port, ["-t", "3", "-r", "4", "-c", "1", "-1"])
        check(status != 0 and "Illegal data address" in text,
              "an address outside the map is refused: " + text)

        # Writes, each confirmed by the PLC before mbpoll hears back.
        status, _, text = mbpoll(port, ["-t", "4", "-r", "1"], ["1234", "2345", "3456"])
        check(status == 0 and "Written 3 references" in text, "mbpoll writes registers: " + text)
        words[1:4] = [1234, 2345, 3456]
        status, _, text = mbpoll(port, ["-t", "4:int", "-B", "-r", "102"], ["-123456789"])
        check(status == 0, "mbpoll writes a 32-bit value: " + text)
        doubles[1] = -123456789
        status, _, text = mbpoll(port, ["-t", "0", "-r", "4"], ["1", "0", "1"])
        check(status == 0 and "Written 3 references" in text, "mbpoll writes coils: " + text)
        coils[4:7] = [1, 0, 1]
        status, _, text = mbpoll(port, ["-t", "1", "-r", "0"], ["1"])
        check(status != 0, "discrete inputs cannot be written: " + text)

        # Sixteen clients at once, for a bounded time.
        expected_words = words + [0] * 92 + [signed16(r) for r in registers_of(doubles)]
        reads = [0] * 16
        errors = []

        def client_loop(index):
            client = ModbusTcpClient("127.0.0.1", port=port, timeout=10)
            if not client.connect():
                errors.append("client %d cannot connect" % index)
                return
            generator = random.Random(index)
            stop = time.monotonic() + 3
            while time.monotonic() < stop:
                kind = generator.randrange(4)
                if kind == 0:
                    start = generator.randrange(8)
                    count = generator.randrange(1, 9 - start)
                    reply = client.read_holding_registers(start, count, slave=1)
                    want = [w & 0xFFFF for w in words[start:start + count]]
                elif kind == 1:
                    start = 100 + 2 * generator.randrange(4)
                    count = 108 - start
                    reply = client.read_holding_registers(start, count, slave=1)
                    want = registers_of(doubles)[start - 100:]
                elif kind == 2:
                    reply = client.read_coils(0, 16, slave=1)
                    want = coils
                else:
                    reply = client.read_discrete_inputs(0, 16, slave=1)
                    want = discretes
                if reply.isError():
                    errors.append("client %d: %s" % (index, reply))
                    break
                got = list(reply.registers) if kind < 2 else [int(b) for b in reply.bits[:16]]
                if got != want:
                    errors.append("client %d read %s, the PLC holds %s" % (index, got, want))
                    break
                reads[index] += 1
            client.close()

        threads = [threading.Thread(target=client_loop, args=(i,)) for i in range(16)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(timeout=60)
        check(not errors, "16 pymodbus clients read what the PLC holds: %s" % errors[:3])
        check(all(count > 0 for count in reads), "every client was served: %s" % reads)
        print("pymodbus: %d reads by 16 clients in 3 s" % sum(reads), flush=True)
    finally:
        status, err = gateway.stop()
    check(status == 0, "SIGTERM ends the gateway with 0 (%s): %s" % (status, err))
    check("stopping" in err, "the gateway says it stops: " + err)

    # The port is free again: vurev reads back what the clients wrote.
    run = subprocess.run([VUREV, "read", "-p", plc.link, "--format", "csv", "WMW00000:4",
                          "WMD00010:2", "BA00004:3"],
                         capture_output=True, text=True, timeout=60, cwd=directory)
    check(run.returncode == 0, "vurev read runs: " + run.stdout + run.stderr)
    rows = {row.split(",")[0]: row.split(",")[1] for row in run.stdout.splitlines()[1:]}
    check(rows.get("WMW00000:4") == "11 1234 2345 3456", "the registers written: %s" % rows)
    check(rows.get("WMD00010:2") == "70000 -123456789", "the 32-bit value written: %s" % rows)
    check(rows.get("BA00004:3") == "1 0 1", "the coils written: %s" % rows)
    plc.stop()


def case_bad_files(directory):
    cases = [
        ("[[line]]\n[[line.map]]\ntable = \"coils\"\nstart = 0\ngate = \"BE00000:8\"\n"
         "writable = true\n", ":6: BE is read-only on the PLC"),
        ("[[line]]\n[[line.map]]\ntable = \"holding_registers\"\n"
         "start = 0\ngate = \"WMW00016\"\n",
         ":2: the driver refuses the gate 'WMW00016': VUREV> Parse() Illegal value 16"),
    ]
    for text, says in cases:
        path = os.path.join(directory, "bad.toml")
        with open(path, "w") as config:
            config.write(text)
        run = subprocess.run([VUREV, "gateway", "--config", path], capture_output=True,
                             text=True, timeout=60, cwd=directory)
        check(run.returncode == 64, "a bad file ends the gateway with 64: %d" % run.returncode)
        check(("vurev gateway: " + path + says) in run.stderr,
              "the message names the line and the problem: " + run.stderr)


def main():
    cases = {"clients": case_clients, "bad_files": case_bad_files}
    wanted = sys.argv[2:] or list(cases)
    with tempfile.TemporaryDirectory() as directory:
        for name in wanted:
            print("case", name, flush=True)
            cases[name](directory)
    if failures:
        print("%d failed" % len(failures))
        return 1
    print("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The seeds are committed; run this again only after changing an input format
(see the comment at the top of each fuzz_*.cpp).
"""
import pathlib
import struct

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"

CLASSES = ["C0A", "C0G", "C0L", "C0W", "PSR", "SPW", "KKW", "KKD", "WKW", "WEW",
           "WAW", "WMW", "WKD", "WMD", "BE", "BA", "BM", "BS"]


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def gate_address():
    # (name, block, MAXYY, formatCode, elementCount, text)
    cases = [
        ("wkw_single", 0, 16, 1, 1, b"WKW00105"),
        ("wkw_lower_block", 1, 16, 0, 120, b"wkw0105"),
        ("wkw_trailing_space", 0, 16, 0, 1, b"WKW0105 "),
        ("wkw_number_too_big", 0, 16, 0, 1, b"WKW00016"),
        ("wkw_too_long", 0, 16, 0, 1, b"WKW00105 "),
        ("wmd_block_too_large", 1, 16, 4, 121, b"WMD12307"),
        ("kkd_single", 0, 16, 4, 1, b"KKD00002"),
        ("kkw_no_blocks", 1, 16, 0, 1, b"KKW05001"),
        ("psr", 0, 16, 0, 1, b"PSR     "),
        ("c0a_digits", 0, 16, 0, 1, b"C0A123"),
        ("be_single", 0, 16, 6, 1, b"BE00203"),
        ("be_six_digits", 1, 50, 6, 8, b"BE123456"),
        ("bea_refused", 0, 16, 6, 1, b"BEA1234"),
        ("empty", 0, 16, 0, 1, b""),
        ("inner_space", 0, 16, 0, 1, b"WKW 0105"),
    ]
    for name, block, maxyy, fmt, count, text in cases:
        write("gate_address", name, struct.pack("<BHii", block, maxyy, fmt, count) + text)


def init_file():
    cases = {
        "plain": b"MAXYY = 16\n",
        "lower_crlf": b"maxyy=8\r\n",
        "trailing_words": b"MAXYY = 12 groups\n",
        "wide_value": b"MAXYY = 70000\n",
        "zero": b"MAXYY = 0\n",
        "two_keys": b"MAXYY = 4\n\nMAXYY = 32\n",
        "illegal_lines": b"; comment\n   \nMAXYYY = 4\nMAXYY = x\nMAXYY\n",
        "no_final_newline": b"\n\n  MAXYY =\t20",
        "long_line": b"MAXYY = 10" + b" " * 300 + b"MAXYY = 11\n",
    }
    for name, data in cases.items():
        write("init_file", name, data)


def plc_bytes():
    ops = {"SingleRead": 0, "BlockRead": 1, "SingleWrite": 2, "BlockWrite": 3}

    def seed(name, cls, op, count, chunks, maxyy=16, linear=21, value=100):
        header = struct.pack("<BBBBHiB", CLASSES.index(cls), ops[op], count, maxyy, linear,
                             value, 0)
        write("plc_bytes", name, header + b"~~~".join(chunks))

    echo = b"\x01"  # the echo of the line comes first
    raw = b"\x00"
    seed("wkw_single_read", "WKW", "SingleRead", 1, [echo + b"+00100\r\r\n>"])
    seed("wkw_block_read", "WKW", "BlockRead", 3,
         [echo + b"+00001\r-00002\r+32767\r\r\n>"])
    seed("wkd_block_read", "WKD", "BlockRead", 2,
         [echo + b"+0000123456\r-0000000042\r\r\n>"])
    seed("be_block_read", "BE", "BlockRead", 9, [echo + b" 1\r" * 9 + b"\r\n>"])
    seed("bm_single_read", "BM", "SingleRead", 1, [echo + b" 1\r\r\n>"])
    seed("psr_read", "PSR", "SingleRead", 1, [b"\x03" + b"CS31 #1 PROGRAM RUNS\r\n>"])
    seed("kkw_read", "KKW", "SingleRead", 1,
         [echo + b"KW 001,05 0015H  +00100", raw + b" \n>"])
    seed("kkd_read", "KKD", "SingleRead", 1,
         [echo + b"KD 000,02 0000000AH  +0000000700 ", raw + b"\r\n>"])
    seed("wkw_write", "WKW", "SingleWrite", 1, [echo + b"\r\n>"])
    seed("ba_block_write", "BA", "BlockWrite", 10, [echo + b"\r\n>"], linear=160, value=1)
    seed("kkw_write", "KKW", "SingleWrite", 1,
         [echo + b"KW 001,05 0015H  +00007", echo + b">"])
    seed("c0a_write", "C0A", "SingleWrite", 1, [echo + b"\r\n>"])
    seed("spw_write", "SPW", "BlockWrite", 1, [echo + b"\r\n>"])
    seed("error_in_place_of_echo", "WMW", "SingleRead", 1, [raw + b"\r\n<ERROR 02 OPERAND>\r\n>"])
    seed("error_as_reply", "WEW", "BlockRead", 4, [echo + b"<ERROR 03 RANGE>\r\n>"])
    seed("three_bad_replies", "WAW", "SingleRead", 1,
         [echo + b"+00100\r\r>", echo + b"?00100\r\r\n>", echo + b"+00100 \r\n>"])
    seed("silence", "WMD", "SingleRead", 1, [])


if __name__ == "__main__":
    gate_address()
    init_file()
    plc_bytes()

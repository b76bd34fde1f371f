#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target (fuzz/corpus/<target>/) from the
inputs the unit tests use. Run it again after changing a target's input layout;
the files it writes are committed."""

import json
import pathlib
import shutil

HERE = pathlib.Path(__file__).resolve().parent


def cp(text):
    return text.encode("cp1251")


class Provider:
    """Lays out bytes the way FuzzedDataProvider reads them: strings from the
    front, integers from the back."""

    def __init__(self):
        self.front = bytearray()
        self.back = []

    def string(self, data):
        self.front += bytes(data).replace(b"\\", b"\\\\") + b"\\ "

    def byte(self, value):
        self.back.append(value & 0xFF)

    def in_range(self, value, low, high):
        span, offset, taken = high - low, value - low, []
        shift = 0
        while shift < 32 and (span >> shift) > 0:
            taken.append(0)
            shift += 8
        for i in range(len(taken)):
            taken[i] = (offset >> (8 * (len(taken) - 1 - i))) & 0xFF
        self.back.extend(taken)

    def bytes(self):
        return bytes(self.front) + bytes(reversed(self.back))


def checksum(frame):
    return sum(frame[1:]) & 0xFF


def answer(toggle, device, cmd, payload):
    f = bytes([0x10, toggle, device, len(payload), cmd]) + bytes(payload) + b"\x03"
    return f + bytes([checksum(f)])


def display(toggle, device, text, cursor):
    f = bytes([0x10, toggle, device, len(text) + 2, 0x0D, 0x01]) + text + bytes([cursor, 0x03])
    return f + bytes([checksum(f)])


KEYPAD5 = bytes([0x01, 0x05, 0x00, 0x0B, 0x01, 0x00, 0x00, 0x00, 0x00])
IBUTTON = bytes([0x02, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF])
ENTER = bytes([0x01, 0x01, 0x00, 0x0A, 0x00, 0x0C, 0x00, 0x10, 0x00])


def frame_seeds():
    seeds = {}
    for name, text, exchanges in [
        ("abc_then_keypad", b"abc", [(12, display(1, 1, b"abc", 255) + answer(1, 1, 0x0D, KEYPAD5))]),
        ("pin_prompt_start_bytes", cp(" Введите ПИН: \r") + b"\x10\x10\x10\x10",
         [(5, b"\x00\x00\x00\x00\x00" + answer(2, 1, 0x0D, [0x10, 0x03, 0x10, 0x03, 0x00]))]),
        ("garbage_before_start", cp("Здравствуйте!\r"),
         [(3, b"\x01\x02\x03\x00\xff\x03" + answer(1, 2, 0x0D, IBUTTON))]),
        ("bad_checksum_then_good", b"x",
         [(1, b"\x00" + answer(1, 1, 0x0D, KEYPAD5)[:-1] + b"\x00"),
          (1, b"\x00" + answer(2, 1, 0x0D, KEYPAD5 + IBUTTON))]),
        ("empty_answer_and_noise", b"",
         [(2, b"\x00\x00" + answer(1, 1, 0x0D, [])), (0, b"\x10\x10\x03")]),
        ("longest_answer", b"\xc0" * 253, [(1, b"\x00" + answer(1, 1, 0x0D, [0x55] * 255))]),
        ("unfinished_answer", b"ab", [(2, b"\x00\x00\x10\x02\x01")]),
    ]:
        p = Provider()
        p.byte(1)
        p.byte(1)
        p.byte(255)
        p.string(text)
        for echo, line in exchanges:
            p.in_range(echo, -1, 300)
            p.string(line)
        seeds[name] = p.bytes()
    return seeds


def packet(payload, len_byte=None):
    length = len(payload) if len_byte is None else len_byte
    return bytes([0x02, 0x01, 0x05, length, 0x0D]) + bytes(payload) + b"\x7e"


def parse_packet_seeds():
    seeds = {}
    for name, steps in [
        ("keypad", [packet(KEYPAD5)]),
        ("ibutton_then_keypad", [packet(IBUTTON + KEYPAD5)]),
        ("enter_closes_then_refused", [packet(ENTER), packet(KEYPAD5), "clear", packet(IBUTTON)]),
        ("unknown_block_and_partial", [packet(bytes([7, 1, 0, 2, 0, 3, 0, 4, 0]) + KEYPAD5),
                                       packet(KEYPAD5 + bytes([1, 4, 0]))]),
        ("claims_more_than_it_has", [packet(KEYPAD5, 200), bytes([2, 1, 5]), packet(b"", 0)]),
        ("other_console", [("other", packet(KEYPAD5))]),
    ]:
        p = Provider()
        for step in steps:
            if step == "clear":
                p.byte(0)
            elif isinstance(step, tuple):
                p.byte(250)
                p.string(step[1])
            else:
                p.byte(100)
                p.string(step)
        seeds[name] = p.bytes()
    return seeds


def wire_seeds():
    lines = [
        (2, {"result": [7], "args": [9, "готово"]}),
        (0, {"result": None}),
        (1, {"error": "ТРК неисправна", "args": [5]}),
        (4, {"result": True, "args": [10, 20.0, "ДТ", None]}),
        (2, {"result": [1, [2.5, [False, "АИ-92"]], -2147483648], "args": [2147483647, 1e-7]}),
    ]
    seeds = {f"answer_{i}": bytes([n]) + json.dumps(a, ensure_ascii=False).encode() for i, (n, a) in enumerate(lines)}
    for i, raw in enumerate(['{"result":true', "{}", '{"error":5}', '{"result":{"a":1}}',
                             '{"result":1,"args":[1,99999999999]}', '{"result":1,"args":{"0":1}}']):
        seeds[f"malformed_{i}"] = b"\x02" + raw.encode()
    seeds["not_utf8"] = b"\x00" + b'{"result":"\xff"}'
    return seeds


def fuel(code, name):
    return [code, 0, 0, 0, name]


def nozzle(code, value):
    return [code, 0, value]


def dispenser(nozzles):
    return [0, 0, 0, 0, [None] + nozzles]


def kind(category, ident, name):
    return [category, ident, [[name]]]


def azs(fuels, dispensers, kinds=None, tail=("tail", "tail", "tail")):
    result = [None] * 11
    result[2] = fuels + list(tail)
    result[3] = dispensers
    result[10] = [[]] if kinds is None else kinds
    return result


def import_seeds():
    two = [fuel("01", "АИ-92"), fuel("02", "ДТ")]
    configs = {
        "fills_dispensers": azs(two, [dispenser([nozzle("01", 1.5), nozzle("02", 2)]), dispenser([]),
                                      dispenser([nozzle("02", 1), nozzle("01", 2), nozzle("01", 3)])]),
        "payment_kinds": azs(two, [dispenser([nozzle("01", 1)])],
                             [[kind(4, 7, "Ведомость А"), [4, "seven"], kind(3, 8, "Наличные"), [4, 8, "no name array"]]]),
        "kinds_not_array": azs(two, [], 5),
        "at_capacity": azs([fuel("%02d" % i, "Аи-95") for i in range(17)],
                           [dispenser([nozzle("16", 1)] * 8)] * 32),
        "unknown_code": azs(two, [dispenser([nozzle("09", 1)])]),
        "not_in_catalogue": azs([fuel("01", "Керосин")], []),
        "short_result": [0, 0, [], 7, 0],
    }
    return {name: bytes([i % 4]) + json.dumps({"result": c}, ensure_ascii=False).encode()
            for i, (name, c) in enumerate(configs.items())}


CNF = ("[LUMRA]\r\nChanellSpeed=38400\r\nVidOpl=4\r\nLU0_com=2\r\nLU0_num=1\r\nLU0_kol=3\r\n"
       "LU0_QPI=1\r\nLU0_QNP=1\r\nLU0_QCF=1\r\nLU0_p0_GSM=АИ-92\r\nLU0_p0_NUM=1\r\nLU0_p1_GSM=ДТ\r\n"
       "LU0_p1_NUM=2\r\nLU0_p2_GSM=\r\nLU0_p2_NUM=0\r\nLU0_p3_GSM=\r\nLU0_p3_NUM=0\r\n")

GSM = ("[Other]\r\nCount=1\r\nItem0=Чужой\r\n\r\n[GSM]\r\nCount=6\r\nItem0=АИ-92\r\nItem0Price=245\r\n"
       "Item0FullName=Бензин АИ-92\r\nItem0Koshel=3\r\nItem0GSMColor=255\r\nItem0GSMTYPE=2\r\n"
       "Item1=дт\r\nItem1Price=abc\r\nItem1FullName=Дизель летний\r\nItem2=Аи-95\r\n"
       "Item2Price=5210\r\nItem3=ДТ\r\nItem3Price=4990\r\nItem3Koshel=260\r\nItem5=Газ\r\n")


def ini_seeds():
    return {
        "cnf_example": cp(CNF),
        "other_sections_kept": cp("; station file\r\n[Other]\r\nx = 1 ; kept\r\n\r\n[LUMRA]\r\nOld=1\r\n"
                                  "Junk=2\r\n\r\n[More]\r\nY=2\r\n"),
        "lf_only_blank_between": b"[A]\nk=1\n\n[lumra]\nm=2\n",
        "mixed_case_spaces": b"[Lumra]\r\nlu0_COM=\r\nChanellSpeed = 9600 \r\n",
        "no_final_break": b"[LUMRA]\r\nLU0_com=0x1F",
        "numbers": b"[LUMRA]\nA=$FFFFFFFF\nB=-2147483648\nC=2147483648\nD=yes\n",
        "gsm": cp(GSM),
    }


def fuel_catalogue_seeds():
    return {"catalogue": cp(GSM),
            "bogus_count": b"[GSM]\r\nCount=2147483647\r\nItem00=x\r\nItem4294967296=y\r\nItem1=z\r\n"}


def text_seeds():
    return {
        "greeting_cp1251": cp("   Здравствуйте!   \r Приложите ключ "),
        "all_bytes": bytes(range(256)),
        "utf8_mixed": "Ведомость «АИ-92» №5 €".encode(),
        "utf8_malformed": b"\xd0\x92\xd0 \xe2\x82 \xf0\x9f\x98\x80 \xc0\x80 \xed\xa0\x80",
    }


def main():
    targets = {
        "fuzz_frame": frame_seeds(),
        "fuzz_parse_packet": parse_packet_seeds(),
        "fuzz_station_wire": wire_seeds(),
        "fuzz_station_import": import_seeds(),
        "fuzz_ini_round_trip": ini_seeds(),
        "fuzz_fuel_catalogue": fuel_catalogue_seeds(),
        "fuzz_text": text_seeds(),
    }
    for target, seeds in targets.items():
        folder = HERE / "corpus" / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for name, data in seeds.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""The 32-bit calls across the host boundary, run in a CPU emulator.

    i686_calls_test.py HOST_CALL_PROBE_DLL ORMISTO_DLL

- The host method call (the probe module runs the plug-in's own call code):
  the object reaches the method in EAX and the record's address in EDX, only
  AL of the answer counts, and the stack and the registers the caller keeps
  are as they were afterwards.
- The three exports of Ormisto.dll remove their own arguments (stdcall):
  24, 0 and 56 bytes. Calls out of an export are stepped over, so only the
  export's own entry and exit run."""
import struct
import sys
import unittest

import pefile
from unicorn import Uc, UcError, UC_ARCH_X86, UC_MODE_32, UC_HOOK_CODE
from unicorn.x86_const import (UC_X86_REG_DS, UC_X86_REG_EAX, UC_X86_REG_EBP,
                               UC_X86_REG_EBX, UC_X86_REG_EDI, UC_X86_REG_EIP,
                               UC_X86_REG_ES, UC_X86_REG_ESI, UC_X86_REG_ESP,
                               UC_X86_REG_FS, UC_X86_REG_GDTR, UC_X86_REG_SS)

STACK_BASE, STACK_SIZE = 0x00F00000, 0x00100000
METHOD_AT = 0x00100000   # the fake host method
RECORD_AT = 0x00200000   # what the fake method saw: EAX, EDX, ESP, [ESP]
RETURN_AT = 0x00300000   # where the emulated caller resumes
CODE_AT = 0x00200100     # where the guarded call puts a caught exception's code
TEB_AT = 0x00400000      # the thread's information block: fs:[0] heads the chain
GDT_AT = 0x00401000
CHAIN_END = 0xFFFFFFFF
DELPHI_EXCEPTION = 0x0EEDFADE
EXCEPTION_UNWINDING = 2
KEPT = {"ebx": (UC_X86_REG_EBX, 0x0B0B0B0B), "esi": (UC_X86_REG_ESI, 0x05050505),
        "edi": (UC_X86_REG_EDI, 0x0D0D0D0D), "ebp": (UC_X86_REG_EBP, 0x0E0E0E0E)}


def fake_method(answer_eax):
    """Records EAX, EDX, ESP and the return address, spoils ECX and EDX as a
    register-convention method may, answers answer_eax and returns."""
    code = b"\xA3" + struct.pack("<I", RECORD_AT)                # mov [rec], eax
    code += b"\x89\x15" + struct.pack("<I", RECORD_AT + 4)       # mov [rec+4], edx
    code += b"\x89\x25" + struct.pack("<I", RECORD_AT + 8)       # mov [rec+8], esp
    code += b"\x8B\x0C\x24"                                      # mov ecx, [esp]
    code += b"\x89\x0D" + struct.pack("<I", RECORD_AT + 12)      # mov [rec+12], ecx
    code += b"\xB9" + struct.pack("<I", 0xDEADBEEF)              # mov ecx, junk
    code += b"\xBA" + struct.pack("<I", 0x77777777)              # mov edx, junk
    code += b"\xB8" + struct.pack("<I", answer_eax)              # mov eax, answer
    code += b"\xC3"                                              # ret
    return code


def data_descriptor(base, limit, access, flags):
    """A 32-bit data segment descriptor: present, writable, with its access
    byte (privilege) and flags (granularity)."""
    return struct.pack("<Q", (limit & 0xFFFF) | ((base & 0xFFFFFF) << 16) | (access << 40)
                       | (((limit >> 16) & 0xF) << 48) | (flags << 52)
                       | (((base >> 24) & 0xFF) << 56))


class Machine:
    """One 32-bit module mapped at its preferred base, a stack and the fakes."""

    def __init__(self, path):
        self.pe = pefile.PE(path)
        self.base = self.pe.OPTIONAL_HEADER.ImageBase
        self.size = self.pe.OPTIONAL_HEADER.SizeOfImage
        self.uc = Uc(UC_ARCH_X86, UC_MODE_32)
        self.uc.mem_map(self.base, (self.size + 0xFFF) & ~0xFFF)
        self.uc.mem_write(self.base, self.pe.get_memory_mapped_image())
        self.uc.mem_map(STACK_BASE, STACK_SIZE)
        for page in (METHOD_AT, RECORD_AT, RETURN_AT):
            self.uc.mem_map(page, 0x1000)
        self.uc.mem_write(RETURN_AT, b"\xF4")  # hlt: never executed, the run stops there
        self.set_up_thread_block()

    def set_up_thread_block(self):
        """FS selects the thread's information block, whose first word heads
        the chain of exception registration records (empty at first); DS, ES
        and SS a flat data segment, as on Windows."""
        self.uc.mem_map(TEB_AT, 0x2000)
        gdt = (b"\0" * 8 + data_descriptor(0, 0xFFFFF, 0x92, 0xC)
               + data_descriptor(TEB_AT, 0xFFF, 0xF3, 0x4))
        self.uc.mem_write(GDT_AT, gdt)
        self.uc.reg_write(UC_X86_REG_GDTR, (0, GDT_AT, len(gdt) - 1, 0))
        for flat in (UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS):
            self.uc.reg_write(flat, 1 << 3)
        self.uc.reg_write(UC_X86_REG_FS, (2 << 3) | 3)
        self.uc.mem_write(TEB_AT, struct.pack("<I", CHAIN_END))

    def chain_head(self):
        return struct.unpack("<I", bytes(self.uc.mem_read(TEB_AT, 4)))[0]

    def read_word(self, address):
        return struct.unpack("<I", bytes(self.uc.mem_read(address, 4)))[0]

    def point_import_at(self, function, address):
        """Makes the module's import of `function` lead to `address`."""
        self.pe.parse_data_directories(directories=[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
        for library in self.pe.DIRECTORY_ENTRY_IMPORT:
            for imported in library.imports:
                if imported.name and imported.name.decode() == function:
                    self.uc.mem_write(imported.address, struct.pack("<I", address))
                    return
        raise LookupError(function)

    def export(self, prefix):
        self.pe.parse_data_directories(directories=[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
        for symbol in self.pe.DIRECTORY_ENTRY_EXPORT.symbols:
            name = symbol.name.decode()
            if name == prefix or name.startswith(prefix + "@"):
                return self.base + symbol.address
        raise LookupError(prefix)

    def call(self, address, args):
        """Calls address with 32-bit args pushed right to left; returns
        (ESP before the call's return address was pushed, ESP after)."""
        esp = STACK_BASE + STACK_SIZE - 0x100
        for value in reversed(args):
            esp -= 4
            self.uc.mem_write(esp, struct.pack("<I", value))
        self.uc.reg_write(UC_X86_REG_ESP, esp)
        before = esp
        esp -= 4
        self.uc.mem_write(esp, struct.pack("<I", RETURN_AT))
        self.uc.reg_write(UC_X86_REG_ESP, esp)
        for reg, value in KEPT.values():
            self.uc.reg_write(reg, value)
        self.uc.emu_start(address, RETURN_AT, count=100000)
        self.assert_stopped_at_return()
        return before, self.uc.reg_read(UC_X86_REG_ESP)

    def assert_stopped_at_return(self):
        eip = self.uc.reg_read(UC_X86_REG_EIP)
        if eip != RETURN_AT:
            raise AssertionError(f"the call did not return to its caller (EIP {eip:#x})")

    def kept_registers(self):
        return {name: self.uc.reg_read(reg) for name, (reg, _) in KEPT.items()}

    def step_over_calls(self, start):
        """From start on, every call leaving the module's code returns at once,
        as a cdecl function that removes nothing."""
        def hook(uc, address, size, _):
            code = bytes(uc.mem_read(address, size))
            if code[0] == 0xE8 or (code[0] == 0xFF and (code[1] >> 3) & 7 == 2):
                uc.reg_write(UC_X86_REG_EAX, 0)
                uc.reg_write(UC_X86_REG_EIP, address + size)
        self.uc.hook_add(UC_HOOK_CODE, hook, begin=start, end=self.base + self.size)


class HostMethodCall(unittest.TestCase):
    probe_path = None
    OBJECT, RECORD = 0x11223344, 0x55667788

    def run_probe(self, answer_eax):
        machine = Machine(self.probe_path)
        machine.uc.mem_write(METHOD_AT, fake_method(answer_eax))
        probe = machine.export("ProbeHostCall")
        before, after = machine.call(probe, [METHOD_AT, self.OBJECT, self.RECORD])
        seen = struct.unpack("<4I", bytes(machine.uc.mem_read(RECORD_AT, 16)))
        return machine, before, after, seen

    def test_object_in_eax_and_record_in_edx(self):
        _, _, _, (eax, edx, _, _) = self.run_probe(1)
        self.assertEqual(eax, self.OBJECT)
        self.assertEqual(edx, self.RECORD)

    def test_only_al_of_the_answer_counts(self):
        for answer_eax, expected in [(0x00000001, 1), (0x12345601, 1), (0xFFFFFF00, 0),
                                     (0x00000000, 0), (0x000000FF, 1)]:
            with self.subTest(eax=hex(answer_eax)):
                machine, _, _, _ = self.run_probe(answer_eax)
                self.assertEqual(machine.uc.reg_read(UC_X86_REG_EAX), expected)

    def test_method_is_called_from_the_call_code_with_nothing_on_the_stack(self):
        machine, _, _, (_, _, esp, return_address) = self.run_probe(1)
        # The method finds its return address on top: no argument was pushed
        # for it, so it has nothing to remove.
        self.assertGreaterEqual(return_address, machine.base)
        self.assertLess(return_address, machine.base + machine.size)
        self.assertLess(esp, STACK_BASE + STACK_SIZE)

    def test_stack_is_balanced_and_kept_registers_survive(self):
        machine, before, after, _ = self.run_probe(1)
        # The probe is stdcall with three arguments: it removes them and its
        # return address; any slip of the call code would show here.
        self.assertEqual(after, before + 12)
        self.assertEqual(machine.kept_registers(),
                         {name: value for name, (_, value) in KEPT.items()})


class HostStructuredException(unittest.TestCase):
    """The call's own registration record, with the fakes of the probe module
    (tests/windows/seh_fakes_i686.cpp) playing the system and the host."""
    probe_path = None
    OBJECT, RECORD = 0x11223344, 0x55667788

    def guarded_call(self, method=None):
        machine = Machine(self.probe_path)
        machine.point_import_at("RtlUnwind", machine.export("FakeRtlUnwind"))
        if method is None:
            method = machine.export("RaisingHostMethod")
        machine.uc.mem_write(CODE_AT, struct.pack("<I", 0))
        before, after = machine.call(machine.export("ProbeGuardedCall"),
                                     [method, self.OBJECT, self.RECORD, CODE_AT])
        return machine, before, after

    def test_the_raise_is_caught_with_its_code(self):
        machine, _, _ = self.guarded_call()
        self.assertEqual(machine.uc.reg_read(UC_X86_REG_EAX), 0xFFFFFFFF)
        self.assertEqual(machine.read_word(CODE_AT), DELPHI_EXCEPTION)

    def test_the_hosts_own_record_is_unwound_and_the_chain_restored(self):
        machine, _, _ = self.guarded_call()
        flags = machine.read_word(machine.export("ProbeHostCleanupFlags"))
        self.assertTrue(flags & EXCEPTION_UNWINDING, f"host cleanup flags {flags:#x}")
        self.assertEqual(machine.chain_head(), CHAIN_END)

    def test_stack_and_kept_registers_after_the_raise(self):
        machine, before, after = self.guarded_call()
        self.assertEqual(after, before + 16)
        self.assertEqual(machine.kept_registers(),
                         {name: value for name, (_, value) in KEPT.items()})

    def test_an_answer_passes_and_leaves_the_chain_as_it_was(self):
        machine = Machine(self.probe_path)
        machine.uc.mem_write(METHOD_AT, fake_method(0x12345601))
        before, after = machine.call(machine.export("ProbeGuardedCall"),
                                     [METHOD_AT, self.OBJECT, self.RECORD, CODE_AT])
        self.assertEqual(machine.uc.reg_read(UC_X86_REG_EAX), 1)
        self.assertEqual(machine.chain_head(), CHAIN_END)
        self.assertEqual(after, before + 16)


class ExportCleanUp(unittest.TestCase):
    module_path = None

    def check(self, name, slots):
        machine = Machine(self.module_path)
        address = machine.export(name)
        machine.step_over_calls(machine.base)
        before, after = machine.call(address, list(range(1, slots + 1)))
        self.assertEqual(after - before, slots * 4, f"{name} removes {slots * 4} bytes")
        self.assertEqual(machine.kept_registers(),
                         {n: value for n, (_, value) in KEPT.items()})

    def test_start_auto_term_removes_24_bytes(self):
        self.check("StartAutoTerm", 6)

    def test_stop_auto_term_removes_nothing(self):
        self.check("StopAutoTerm", 0)

    def test_end_trans_ex_removes_56_bytes(self):
        self.check("EndTransEx", 14)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    HostMethodCall.probe_path, ExportCleanUp.module_path = sys.argv[1], sys.argv[2]
    HostStructuredException.probe_path = sys.argv[1]
    try:
        unittest.main(argv=sys.argv[:1], verbosity=2)
    except UcError as error:
        sys.exit(f"emulation failed: {error}")

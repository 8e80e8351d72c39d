"""MIPS R3000A instruction decoding for the translator."""
from xlate_image import simm, u32

REG = ['zero', 'at', 'v0', 'v1', 'a0', 'a1', 'a2', 'a3', 't0', 't1', 't2', 't3', 't4', 't5', 't6', 't7',
       's0', 's1', 's2', 's3', 's4', 's5', 's6', 's7', 't8', 't9', 'k0', 'k1', 'gp', 'sp', 'fp', 'ra']


LOADS = {0x20: 'LB', 0x21: 'LH', 0x22: 'LWL', 0x23: 'LW', 0x24: 'LBU', 0x25: 'LHU', 0x26: 'LWR'}
STORES = {0x28: 'SB', 0x29: 'SH', 0x2A: 'SWL', 0x2B: 'SW', 0x2E: 'SWR'}
SPECIAL = {0x00: 'SLL', 0x02: 'SRL', 0x03: 'SRA', 0x04: 'SLLV', 0x06: 'SRLV', 0x07: 'SRAV', 0x08: 'JR',
           0x09: 'JALR', 0x0C: 'SYSCALL', 0x0D: 'BREAK', 0x10: 'MFHI', 0x11: 'MTHI', 0x12: 'MFLO',
           0x13: 'MTLO', 0x18: 'MULT', 0x19: 'MULTU', 0x1A: 'DIV', 0x1B: 'DIVU', 0x20: 'ADD', 0x21: 'ADDU',
           0x22: 'SUB', 0x23: 'SUBU', 0x24: 'AND', 0x25: 'OR', 0x26: 'XOR', 0x27: 'NOR', 0x2A: 'SLT',
           0x2B: 'SLTU'}
IMM = {0x08: 'ADDI', 0x09: 'ADDIU', 0x0A: 'SLTI', 0x0B: 'SLTIU', 0x0C: 'ANDI', 0x0D: 'ORI', 0x0E: 'XORI',
       0x0F: 'LUI'}
BRANCH = {0x04: 'BEQ', 0x05: 'BNE', 0x06: 'BLEZ', 0x07: 'BGTZ'}


class Insn:
    __slots__ = ('pc', 'w', 'op', 'rs', 'rt', 'rd', 'sa', 'target')

    def __init__(self, pc, w):
        self.pc, self.w = pc, w
        self.rs, self.rt, self.rd, self.sa = (w >> 21) & 31, (w >> 16) & 31, (w >> 11) & 31, (w >> 6) & 31
        self.target = None
        opc = w >> 26
        self.op = None
        if opc == 0:
            self.op = SPECIAL.get(w & 63)
        elif opc == 1:
            rt = self.rt
            if (rt & 0x1E) == 0x10:
                self.op = 'BGEZAL' if rt & 1 else 'BLTZAL'
            else:
                self.op = 'BGEZ' if rt & 1 else 'BLTZ'
            self.target = u32(pc + 4 + (simm(w) << 2))
        elif opc in (2, 3):
            self.op = 'J' if opc == 2 else 'JAL'
            self.target = ((pc + 4) & 0xF0000000) | ((w & 0x3FFFFFF) << 2)
        elif opc in BRANCH:
            self.op = BRANCH[opc]
            self.target = u32(pc + 4 + (simm(w) << 2))
        elif opc in IMM:
            self.op = IMM[opc]
        elif opc in LOADS:
            self.op = LOADS[opc]
        elif opc in STORES:
            self.op = STORES[opc]
        elif opc == 0x10:
            if self.rs == 0:
                self.op = 'MFC0'
            elif self.rs == 4:
                self.op = 'MTC0'
            elif (self.rs & 0x10) and (w & 63) == 0x10:
                self.op = 'RFE'

    @property
    def is_branch(self):
        return self.op in ('BEQ', 'BNE', 'BLEZ', 'BGTZ', 'BLTZ', 'BGEZ', 'BLTZAL', 'BGEZAL')

    @property
    def always(self):
        """A branch that is always taken (B is BEQ of a register with itself)."""
        return self.op == 'BEQ' and self.rs == self.rt

    @property
    def is_transfer(self):
        return self.is_branch or self.op in ('J', 'JAL', 'JR', 'JALR')

    @property
    def is_load(self):
        return self.op in ('LB', 'LBU', 'LH', 'LHU', 'LW', 'LWL', 'LWR')

    def dest(self):
        """Register the instruction writes (0 = none)."""
        op = self.op
        if op in ('JAL', 'BLTZAL', 'BGEZAL'):
            return 31
        if op in ('JALR', 'SLL', 'SRL', 'SRA', 'SLLV', 'SRLV', 'SRAV', 'MFHI', 'MFLO', 'ADD', 'ADDU', 'SUB',
                  'SUBU', 'AND', 'OR', 'XOR', 'NOR', 'SLT', 'SLTU'):
            return self.rd
        if op in IMM.values() or op in LOADS.values() or op == 'MFC0':
            return self.rt
        return 0

    def reads(self):
        """Registers the instruction reads."""
        op = self.op
        if op in ('SLL', 'SRL', 'SRA', 'MTC0'):
            return {self.rt}
        if op in ('JR', 'JALR', 'MTHI', 'MTLO', 'BLEZ', 'BGTZ', 'BLTZ', 'BGEZ', 'BLTZAL', 'BGEZAL') or (
                op in IMM.values() and op != 'LUI') or op in ('LB', 'LBU', 'LH', 'LHU', 'LW'):
            return {self.rs}
        if op in ('SLLV', 'SRLV', 'SRAV', 'MULT', 'MULTU', 'DIV', 'DIVU', 'ADD', 'ADDU', 'SUB', 'SUBU', 'AND',
                  'OR', 'XOR', 'NOR', 'SLT', 'SLTU', 'BEQ', 'BNE', 'LWL', 'LWR') or op in STORES.values():
            return {self.rs, self.rt}
        return set()

    def text(self):
        """The instruction in assembler form, for the comments of generated code."""
        op, rs, rt, rd = self.op, REG[self.rs], REG[self.rt], REG[self.rd]
        n = (op or '?').lower()
        imm = simm(self.w)
        if op in ('SLL', 'SRL', 'SRA'):
            return '%s %s, %s, %d' % (n, rd, rt, self.sa)
        if op in ('SLLV', 'SRLV', 'SRAV'):
            return '%s %s, %s, %s' % (n, rd, rt, rs)
        if op in ('ADD', 'ADDU', 'SUB', 'SUBU', 'AND', 'OR', 'XOR', 'NOR', 'SLT', 'SLTU'):
            return '%s %s, %s, %s' % (n, rd, rs, rt)
        if op in ('MULT', 'MULTU', 'DIV', 'DIVU'):
            return '%s %s, %s' % (n, rs, rt)
        if op in ('MFHI', 'MFLO'):
            return '%s %s' % (n, rd)
        if op in ('MTHI', 'MTLO', 'JR'):
            return '%s %s' % (n, rs)
        if op == 'JALR':
            return '%s %s, %s' % (n, rd, rs)
        if op == 'LUI':
            return 'lui %s, 0x%04X' % (rt, self.w & 0xFFFF)
        if op in ('ANDI', 'ORI', 'XORI'):
            return '%s %s, %s, 0x%04X' % (n, rt, rs, self.w & 0xFFFF)
        if op in IMM.values():
            return '%s %s, %s, %d' % (n, rt, rs, imm)
        if op in LOADS.values() or op in STORES.values():
            return '%s %s, %d(%s)' % (n, rt, imm, rs)
        if op in ('BEQ', 'BNE'):
            return '%s %s, %s, 0x%08X' % (n, rs, rt, self.target)
        if self.is_branch:
            return '%s %s, 0x%08X' % (n, rs, self.target)
        if op in ('J', 'JAL'):
            return '%s 0x%08X' % (n, self.target)
        if op in ('MFC0', 'MTC0'):
            return '%s %s, $%d' % (n, rt, self.rd)
        if op == 'BREAK':
            return 'break 0x%05X' % ((self.w >> 6) & 0xFFFFF)
        return n

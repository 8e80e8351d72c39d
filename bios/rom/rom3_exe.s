# ROM block 3: executables (header, load, run), setjmp and longjmp, the
# thread table, the vector templates and the start-up's helpers.
        .include "bios.inc"
        .include "rom/rom3_shared.inc"

        BLOCK rom3_3, 0xBFC06324

# Reads the header sector of the open file a0 and copies its 60-byte record
# to a1; 1 when the read gave a whole sector.
FUNC bios_exe_read_header, 0xBFC06324
        addiu   $sp, $sp, -24
        addiu   $t1, $zero, 0x34
        sw      $ra, 20($sp)
        sw      $a1, 28($sp)
        ori     $a1, $zero, 0x8598
        addiu   $a2, $zero, 0x800
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        nop
        slti    $v1, $v0, 0x800
        bne     $v1, $zero, 1f
        or      $v0, $zero, $zero
        lw      $a0, 28($sp)
        ori     $a1, $zero, 0x85A8
        jal     bios_memcpy
        addiu   $a2, $zero, 0x3C
        addiu   $v0, $zero, 1
1:      lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# The header record of the file named a0.
FUNC bios_exe_header_by_name, 0xBFC0637C
        addiu   $sp, $sp, -40
        addiu   $t1, $zero, 0x32
        sw      $ra, 36($sp)
        sw      $s1, 32($sp)
        sw      $s0, 28($sp)
        sw      $a1, 44($sp)
        addiu   $s1, $zero, 0xB0
        jalr    $s1
        addiu   $a1, $zero, 1
        bltz    $v0, 1f
        or      $s0, $zero, $zero
        lw      $a1, 44($sp)
        or      $a0, $v0, $zero
        jal     bios_exe_read_header
        sw      $v0, 16($sp)
        or      $s0, $v0, $zero
        addiu   $t1, $zero, 0x36
        lw      $a0, 16($sp)
        jalr    $s1
        nop
1:      lw      $ra, 36($sp)
        lw      $s1, 32($sp)
        or      $v0, $s0, $zero
        lw      $s0, 28($sp)
        jr      $ra
        addiu   $sp, $sp, 40

# Loads the program file a0: its header record to a1, then its text to the
# record's load address; 1 once the record is in place.
FUNC bios_exe_load, 0xBFC063E4
        addiu   $sp, $sp, -40
        addiu   $t1, $zero, 0x32
        sw      $s1, 28($sp)
        sw      $ra, 36($sp)
        sw      $s2, 32($sp)
        sw      $s0, 24($sp)
        or      $s1, $a1, $zero
        addiu   $s2, $zero, 0xB0
        jalr    $s2
        addiu   $a1, $zero, 1
        bltz    $v0, 2f
        or      $s0, $zero, $zero
        or      $a0, $v0, $zero
        or      $a1, $s1, $zero
        jal     bios_exe_read_header
        sw      $v0, 16($sp)
        lw      $a0, 16($sp)
        bne     $v0, $zero, 1f
        or      $s0, $v0, $zero
        jalr    $s2
        addiu   $t1, $zero, 0x36
        b       2f
        nop
1:      lw      $a1, 8($s1)
        lw      $a2, 12($s1)
        addiu   $t1, $zero, 0x34
        sw      $a0, 16($sp)
        jalr    $s2
        nop
        addiu   $t1, $zero, 0x36
        lw      $a0, 16($sp)
        jalr    $s2
        nop
        jal     0xBFC057F0              # instruction cache flush (block 2)
        nop
2:      lw      $ra, 36($sp)
        lw      $s2, 32($sp)
        lw      $s1, 28($sp)
        or      $v0, $s0, $zero
        lw      $s0, 24($sp)
        jr      $ra
        addiu   $sp, $sp, 40

# Loads the program file a0 and runs it with the stack base a1 and size a2.
# The name is copied into the frame (no length check) with everything from
# the first colon on in upper case, and gets ";1" when it has no version.
# A failed load, or a program that returns, retries with the launch record's
# previous stack; either way the routine ends in the halt.
FUNC bios_exe_load_and_run, 0xBFC0648C
        addiu   $sp, $sp, -80
        addiu   $v1, $sp, 16
        sw      $s2, 60($sp)
        sw      $s1, 56($sp)
        or      $s2, $a1, $zero
        sw      $ra, 76($sp)
        sw      $s5, 72($sp)
        sw      $s4, 68($sp)
        sw      $s3, 64($sp)
        sw      $s0, 52($sp)
        or      $s1, $a2, $zero
        addiu   $a1, $zero, 0x3A
1:      lb      $v0, 0($a0)             # 0xBFC064BC: up to the first colon as it is
        addiu   $a0, $a0, 1
        beq     $v0, $zero, 3f
        addiu   $v1, $v1, 1
        bne     $v0, $a1, 1b
        sb      $v0, -1($v1)
        addiu   $v1, $v1, 1             # the colon is in; the rest in upper case
        addiu   $a2, $zero, -0x21
2:      lb      $v0, 0($a0)
        nop
3:      addiu   $a0, $a0, 1
        addiu   $t0, $v0, -0x61
        sltiu   $t0, $t0, 26
        beq     $t0, $zero, 4f
        nop
        and     $v0, $v0, $a2
4:      sb      $v0, -1($v1)
        bne     $v0, $zero, 2b
        addiu   $v1, $v1, 1
        addiu   $a1, $zero, 0x3B
        addiu   $v0, $sp, 16            # 0xBFC0650C: a version mark already?
5:      lb      $v1, 0($v0)
        addiu   $v0, $v0, 1
        beq     $v1, $zero, .Lexe_version
        nop
        bne     $v1, $a1, 5b
        nop
        nop
.Lexe_launch:                           # 0xBFC0652C
        lui     $s5, 0x1
        addiu   $s0, $s5, -0x7AA8       # the launch record 0x8558
        lw      $v0, -0x7A88($s5)       # its stack base and size, kept
        nop
        sw      $v0, -0x7AAC($s5)
        lw      $v1, -0x7A84($s5)
        nop
        sw      $v1, -0x7AB0($s5)
        addiu   $a0, $zero, 2
        syscall                         # 0xBFC06550: leave the critical section
        or      $a1, $s0, $zero
        jal     bios_exe_load
        addiu   $a0, $sp, 16
        beq     $v0, $zero, .Lexe_failed
        or      $a2, $zero, $zero
        addiu   $a1, $zero, 1
        or      $a0, $s0, $zero
        sw      $s2, 0x20($s0)
        jal     bios_exe_execute
        sw      $s1, 0x24($s0)
        lui     $a0, 0xBFC1             # 0xBFC0657C: back, or it failed
.Lexe_again:
        or      $a1, $zero, $zero
        jal     0xBFC04F64
        addiu   $a0, $a0, -0x65B4       # 0xBFC09A4C
        addiu   $a0, $zero, 2
        syscall                         # 0xBFC06590
        or      $a0, $zero, $zero
        jal     bios_exe_load
        addiu   $a1, $s5, -0x7AA8
        beq     $v0, $zero, .Lexe_halt
        lui     $a0, 0xBFC1
        lw      $v0, -0x7AAC($s5)
        lw      $v1, -0x7AB0($s5)
        sw      $v0, 0x20($s0)
        sw      $v1, 0x24($s0)
        or      $a2, $zero, $zero
        addiu   $a1, $zero, 1
        jal     bios_exe_execute
        or      $a0, $s0, $zero
        lui     $a0, 0xBFC1
.Lexe_halt:                             # 0xBFC065CC
        jal     0xBFC04F64
        addiu   $a0, $a0, -0x6598       # 0xBFC09A68
6:      b       6b
        nop
.Lexe_version:                          # ";1" at the terminator
        addiu   $v0, $sp, 16
7:      lb      $v1, 0($v0)
        nop
        bne     $v1, $zero, 7b
        addiu   $v0, $v0, 1
        addiu   $t0, $zero, 0x31
        sb      $a1, -1($v0)
        sb      $t0, 0($v0)
        b       .Lexe_launch
        sb      $zero, 1($v0)
        .org    0xBFC06620 - BLOCK_BASE
.Lexe_failed:
        lui     $a0, 0xBFC1
        jal     0xBFC04F64
        addiu   $a0, $a0, -0x65C4       # 0xBFC09A3C
        b       .Lexe_again
        lui     $a0, 0xBFC1

# Runs the program of the header record a0 with a1, a2 as its arguments and
# comes back with v0 = 1 when it returns (it must keep s0).
FUNC bios_exe_execute, 0xBFC06634
        sw      $s0, 0x38($a0)
        sw      $ra, 0x34($a0)
        sw      $sp, 0x28($a0)
        sw      $fp, 0x2C($a0)
        sw      $gp, 0x30($a0)
        lw      $v0, 0x1C($a0)
        lw      $t0, 0x20($a0)
        or      $s0, $a0, $zero
        beq     $v0, $zero, 2f
        lw      $v1, 0x18($a0)
1:      addi    $v0, $v0, -4
        sw      $zero, 0($v1)
        bgtz    $v0, 1b
        addi    $v1, $v1, 4
2:      lw      $v1, 0($s0)
        lw      $t1, 0x24($s0)
        beq     $t0, $zero, 3f
        lw      $gp, 4($s0)
        add     $sp, $t0, $t1
        or      $fp, $sp, $zero
3:      or      $a0, $a1, $zero
        jalr    $v1
        or      $a1, $a2, $zero
        lw      $ra, 0x34($s0)
        lw      $sp, 0x28($s0)
        lw      $fp, 0x2C($s0)
        lw      $gp, 0x30($s0)
        lw      $s0, 0x38($s0)
        jr      $ra
        addiu   $v0, $zero, 1

# Saves ra, sp, fp, s0-s7 and gp into the jump buffer a0.
FUNC bios_setjmp, 0xBFC066B0
        sw      $ra, 0x00($a0)
        sw      $sp, 0x04($a0)
        sw      $fp, 0x08($a0)
        sw      $s0, 0x0C($a0)
        sw      $s1, 0x10($a0)
        sw      $s2, 0x14($a0)
        sw      $s3, 0x18($a0)
        sw      $s4, 0x1C($a0)
        sw      $s5, 0x20($a0)
        sw      $s6, 0x24($a0)
        sw      $s7, 0x28($a0)
        sw      $gp, 0x2C($a0)
        jr      $ra
        or      $v0, $zero, $zero

# Reloads ra, sp, fp, s0-s7 and gp from the jump buffer a0: the call that
# saved it returns again, with v0 = a1.
FUNC bios_longjmp, 0xBFC066EC
        lw      $ra, 0x00($a0)
        lw      $sp, 0x04($a0)
        lw      $fp, 0x08($a0)
        lw      $s0, 0x0C($a0)
        lw      $s1, 0x10($a0)
        lw      $s2, 0x14($a0)
        lw      $s3, 0x18($a0)
        lw      $s4, 0x1C($a0)
        lw      $s5, 0x20($a0)
        lw      $s6, 0x24($a0)
        lw      $s7, 0x28($a0)
        lw      $gp, 0x2C($a0)
        jr      $ra
        or      $v0, $a1, $zero

# The process table (a0 entries) and the thread table (a1 blocks of 0xC0
# bytes, all free but the first); 0 when the heap has no room.
FUNC bios_thread_tables, 0xBFC06728
        addiu   $sp, $sp, -56
        sw      $s0, 28($sp)
        sw      $s1, 32($sp)
        sw      $s2, 36($sp)
        sw      $s3, 40($sp)
        sw      $s4, 44($sp)
        sw      $s5, 48($sp)
        sw      $ra, 52($sp)
        or      $s0, $a0, $zero
        or      $s1, $a1, $zero
        lui     $a0, 0xBFC1
        jal     0xBFC04F64
        addiu   $a0, $a0, -0x6588       # 0xBFC09A78, with the thread count
        sll     $s2, $s0, 2
        sw      $s2, 0x10C($zero)
        or      $a0, $s2, $zero
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0           # B0:00 allocate
        beq     $v0, $zero, 5f
        or      $s3, $v0, $zero
        sll     $v1, $s1, 1
        addu    $v1, $v1, $s1
        sll     $s4, $v1, 6             # threads x 0xC0
        sw      $s4, 16($sp)
        sw      $s4, 0x114($zero)
        or      $a0, $s4, $zero
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0
        beq     $v0, $zero, 5f
        or      $s5, $v0, $zero
        blez    $s0, 2f
        or      $v1, $zero, $zero
        or      $a0, $s3, $zero
1:      addiu   $v1, $v1, 1
        sw      $zero, 0($a0)
        slt     $t0, $v1, $s0
        bne     $t0, $zero, 1b
        addiu   $a0, $a0, 4
2:      blez    $s1, 4f
        or      $v1, $zero, $zero
        or      $a0, $s5, $zero
        addiu   $a1, $zero, 0x1000
3:      addiu   $v1, $v1, 1
        sw      $a1, 0($a0)
        slt     $t0, $v1, $s1
        bne     $t0, $zero, 3b
        addiu   $a0, $a0, 0xC0
4:      lw      $v1, 16($sp)
        addiu   $v0, $zero, 0x4000
        sw      $v0, 0($s5)             # thread 0 runs
        sw      $s5, 0($s3)             # on process 0
        sw      $s5, 0x110($zero)
        sw      $s3, 0x108($zero)
        addu    $v0, $s2, $v1
5:      lw      $ra, 52($sp)
        lw      $s5, 48($sp)
        lw      $s4, 44($sp)
        lw      $s3, 40($sp)
        lw      $s2, 36($sp)
        lw      $s1, 32($sp)
        lw      $s0, 28($sp)
        jr      $ra
        addiu   $sp, $sp, 56

# Index of the first free thread block, or -1.
FUNC bios_thread_find_free, 0xBFC06834
        lw      $v0, 0x114($zero)
        addiu   $a0, $zero, 0xC0
        divu    $zero, $v0, $a0
        lw      $v1, 0x110($zero)
        bne     $a0, $zero, 1f
        or      $v0, $zero, $zero
        break   7                       # 0xBFC0684C: the divide check
1:      addiu   $a0, $zero, 0x1000
2:      mflo    $a1                     # the number of blocks
        beq     $v0, $a1, 3f
        nop
        lw      $a1, 0($v1)
        addiu   $v1, $v1, 0xC0
        beq     $a1, $a0, 4f
        nop
        b       2b
        addiu   $v0, $v0, 1
3:      addiu   $v0, $zero, -1
4:      jr      $ra
        nop

# A thread that starts at a0 with sp = fp = a1 and gp = a2; its handle
# 0xFF000000 | index, or -1 when every block is in use.
FUNC bios_thread_open, 0xBFC0688C
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        or      $t1, $a0, $zero
        jal     bios_thread_find_free
        or      $t0, $a1, $zero
        addiu   $v1, $zero, -1
        beq     $v0, $v1, 1f
        lw      $v1, 0x110($zero)
        sll     $a0, $v0, 1
        addu    $a0, $a0, $v0
        sll     $a0, $a0, 6
        addu    $a0, $a0, $v1
        addiu   $a1, $zero, 0x4000
        sw      $a1, 0($a0)
        addiu   $a1, $zero, 0x1000
        sw      $a1, 4($a0)
        sw      $t0, 0x7C($a0)
        sw      $t0, 0x80($a0)
        sw      $t1, 0x88($a0)
        sw      $a2, 0x78($a0)
        lui     $v1, 0xFF00
        or      $v0, $v0, $v1
1:      lw      $ra, 20($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24

# Frees the thread block of handle a0 (its low 16 bits; nothing is checked).
FUNC bios_thread_close, 0xBFC068F8
        andi    $a0, $a0, 0xFFFF
        sll     $v0, $a0, 1
        addu    $v0, $v0, $a0
        lw      $v1, 0x110($zero)
        sll     $v0, $v0, 6
        addiu   $a1, $zero, 0x1000
        addu    $v0, $v0, $v1
        sw      $a1, 0($v0)
        jr      $ra
        addiu   $v0, $zero, 1

# Switches to the thread of handle a0 through system call 3; this thread
# goes on after the trap when it is switched back to.
FUNC bios_thread_change, 0xBFC06924
        andi    $a0, $a0, 0xFFFF
        sll     $v0, $a0, 1
        addu    $v0, $v0, $a0
        lw      $a1, 0x110($zero)
        sll     $v0, $v0, 6
        addu    $a1, $a1, $v0
        addiu   $a0, $zero, 3
        nop
        syscall                         # 0xBFC06944
        ENTRY   bios_thread_change_back # this thread's saved pc: on when switched back to
        jr      $ra
        nop

# Templates copied to the exception vector and the three kernel-call
# vectors; the dispatcher recognises the call-vector shape in RAM.
FUNC bios_vector_templates, 0xBFC06950
        addiu   $k0, $zero, 0x27AC
        jr      $k0
        nop
        nop
FUNC bios_vector_a0, 0xBFC06960
        addiu   $t0, $zero, 0x2A80
        jr      $t0
        nop
        nop
FUNC bios_vector_b0, 0xBFC06970
        addiu   $t0, $zero, 0x2AA0
        jr      $t0
        nop
        nop
FUNC bios_vector_c0, 0xBFC06980
        addiu   $t0, $zero, 0x2AC0
        jr      $t0
        nop
        nop

# A-table function 0x3F (formatted print) for ROM code.
FUNC bios_call_printf, 0xBFC06990
        addiu   $t2, $zero, 0xA0
        jr      $t2
        addiu   $t1, $zero, 0x3F

# White space: 0x20 and 0x09 to 0x0D, on the whole word.
FUNC bios_isspace, 0xBFC0699C
        addiu   $v1, $zero, 0x20
        beq     $a0, $v1, 1f
        addiu   $v0, $zero, 1
        addiu   $a0, $a0, -9
        sltiu   $v0, $a0, 5
1:      jr      $ra
        nop

# Bounded comparison of signed bytes (the start-up's own copy).
FUNC bios_cnf_strncmp, 0xBFC069B8
        STRNCMP_BODY

# Mutes the sound processor: both reverb volumes, then both main volumes.
FUNC bios_spu_mute, 0xBFC069F4
        lui     $v0, 0x1F80
        sh      $zero, 0x1D86($v0)
        sh      $zero, 0x1D84($v0)
        sh      $zero, 0x1D82($v0)
        jr      $ra
        sh      $zero, 0x1D80($v0)

# Fatal start-up error a0: progress code 0x0F, then A-table function 0xA1.
FUNC bios_startup_fatal, 0xBFC06A10
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        or      $a1, $a0, $zero
        addiu   $v1, $zero, 0x0F
        lui     $a0, 0xBF80
        sb      $v1, 0x2041($a0)
        addiu   $t1, $zero, 0xA1
        addiu   $v0, $zero, 0xA0
        jalr    $v0
        addiu   $a0, $zero, 0x42

# The kernel chain table: four zeroed list heads of 8 bytes from the heap,
# at 0x100 with its size at 0x104; v0 = 0x100 and a0 = 0, or v0 = 0 when
# there is no room.
FUNC bios_kernel_chains, 0xBFC06A38
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        addiu   $a0, $zero, 0x20
        addiu   $v0, $zero, 0xB0
        jalr    $v0
        addiu   $t1, $zero, 0           # B0:00 allocate
        beq     $v0, $zero, 1f
        sw      $v0, 16($sp)
        or      $a0, $v0, $zero
        jal     bios_bzero
        addiu   $a1, $zero, 0x20
        lw      $v1, 16($sp)
        addiu   $a1, $zero, 0x20
        sw      $v1, 0x100($zero)
        sw      $a1, 0x104($zero)
        or      $a0, $zero, $zero       # the start-up's system-call installer, next, takes slot a0
        addiu   $v0, $zero, 0x100
1:      lw      $ra, 28($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 32

# Copy and concatenation that answer 0 (the start-up's own).
FUNC bios_cnf_strcpy, 0xBFC06A8C
1:      lb      $v0, 0($a1)
        addiu   $a1, $a1, 1
        addiu   $a0, $a0, 1
        bne     $v0, $zero, 1b
        sb      $v0, -1($a0)
        jr      $ra
        nop

FUNC bios_cnf_strcat, 0xBFC06AA8
1:      lb      $v0, 0($a0)
        nop
        beq     $v0, $zero, 2f
        nop
        b       1b
        addiu   $a0, $a0, 1
2:      lb      $v0, 0($a1)
        addiu   $a1, $a1, 1
        bne     $v0, $zero, 3f
        nop
        jr      $ra
        sb      $zero, 0($a0)
3:      addiu   $a0, $a0, 1
        b       2b
        sb      $v0, -1($a0)

# Configuration value: the line of the text at 0x8598 that starts with the
# key a1, "=", a hexadecimal number; stored at a0 and printed.
FUNC bios_cnf_value, 0xBFC06AE4
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        or      $t3, $a0, $zero
        addiu   $a2, $zero, -1
1:      addiu   $a2, $a2, 1             # key length
        addu    $v0, $a1, $a2
        lb      $v0, 0($v0)
        nop
        bne     $v0, $zero, 1b
        nop
        ori     $a0, $zero, 0x8598
        addiu   $t0, $zero, 0x0A
        addiu   $t2, $zero, 0x0D
.Lcnf_line:
        jal     bios_cnf_strncmp
        addiu   $t4, $zero, -0x21
        or      $t1, $v0, $zero
        beq     $t1, $zero, .Lcnf_key
        nop
3:      lb      $v0, 0($a0)             # on to the next line
        nop
        beq     $v0, $zero, .Lcnf_none
        addiu   $a0, $a0, 1
        beq     $v0, $t0, .Lcnf_line
        nop
        beq     $v0, $t2, .Lcnf_line
        nop
        b       3b
        nop
.Lcnf_key:
        addu    $a3, $a0, $a2
        addiu   $a2, $zero, 0x3D
4:      lb      $a0, 0($a3)             # white space, then "="
        addiu   $a3, $a3, 1
        beq     $a0, $zero, 5f
        nop
        beq     $a0, $a2, 5f
        nop
        jal     bios_isspace
        nop
        bne     $v0, $zero, 4b
        nop
        b       .Lcnf_none
        nop
5:      b       7f
        or      $a2, $zero, $zero
6:      addiu   $a3, $a3, 1
7:      lb      $t0, 0($a3)
        nop
        jal     bios_isspace
        or      $a0, $t0, $zero
        beq     $v0, $zero, 8f
        nop
        beq     $t1, $zero, 6b          # white space before the first digit
        nop
8:      addiu   $v1, $t0, -0x30
        sltiu   $a0, $v1, 10
        beq     $a0, $zero, 9f
        nop
        sll     $a2, $a2, 4
        or      $a2, $a2, $v1
        b       6b
        addiu   $t1, $zero, 1
9:      and     $v1, $t0, $t4
        addiu   $v1, $v1, -0x41
        andi    $v1, $v1, 0xFF
        sltiu   $v1, $v1, 6
        beq     $v1, $zero, 11f
        nop
        sll     $a2, $a2, 4
        addiu   $v1, $t0, -0x41
        sltiu   $v1, $v1, 26
        beq     $v1, $zero, 10f
        nop
        ori     $t0, $t0, 0x20
        andi    $t0, $t0, 0xFF
10:     addiu   $v1, $t0, -0x57
        or      $a2, $a2, $v1
        b       6b
        addiu   $t1, $zero, 1
11:     beq     $t0, $zero, 12f         # the value ends at 0 or white space
        nop
        beq     $v0, $zero, .Lcnf_none
        nop
12:     sw      $a2, 0($t3)
        lw      $ra, 20($sp)
        lui     $a0, 0xBFC1
        addiu   $a0, $a0, -0x657C       # 0xBFC09A84
        j       0xBFC04F64              # formatted print (block 2), back to our caller
        addiu   $sp, $sp, 24
.Lcnf_none:
        lw      $ra, 20($sp)
        or      $v0, $zero, $zero
        jr      $ra
        addiu   $sp, $sp, 24

# Starts the loaded program of header record a0 (a1, a2 are its arguments):
# interrupts on and off again, the display on, then the execute routine,
# which returns to our caller if the program returns.
FUNC bios_exe_start, 0xBFC06C54
        or      $v1, $a0, $zero
        addiu   $a0, $zero, 2
        syscall                         # 0xBFC06C5C: leave the critical section
        addiu   $a0, $zero, 1
        syscall                         # 0xBFC06C64: enter it
        lui     $t0, 0x1F80
        lui     $t1, 0x0300
        sw      $t1, 0x1814($t0)        # GP1: display on
        j       bios_exe_execute
        or      $a0, $v1, $zero

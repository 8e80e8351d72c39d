/* Layout of the 512 KiB BIOS image. Every area is its own output section at
   its fixed address; an area that grows into the next is a link error (the
   ASSERTs below and the linker's own LMA overlap check). The kernel and the
   shell are linked where they run and stored where the boot copies them from. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(bios_reset)
SECTIONS
{
  .bios.rom1 0xBFC00000 : AT(0xBFC00000) { KEEP(*(.bios.rom1)) }
  ASSERT(SIZEOF(.bios.rom1) <= 0x39C, "ROM block 1's boot runs past 0xBFC0039C")
  .bios.rom1_2 0xBFC0039C : AT(0xBFC0039C) { KEEP(*(.bios.rom1_2)) }
  ASSERT(SIZEOF(.bios.rom1_2) <= 0xB44, "ROM block 1's card directory code runs past 0xBFC00EE0")
  .bios.rom1_3 0xBFC00EE0 : AT(0xBFC00EE0) { KEEP(*(.bios.rom1_3)) }
  ASSERT(SIZEOF(.bios.rom1_3) <= 0xBA4, "ROM block 1's card transfer handler runs past 0xBFC01A84")
  .bios.rom1_4 0xBFC01A84 : AT(0xBFC01A84) { KEEP(*(.bios.rom1_4)) }
  ASSERT(SIZEOF(.bios.rom1_4) <= 0xBBC, "ROM block 1's card file layer runs past 0xBFC02640")
  .bios.rom1_5 0xBFC02640 : AT(0xBFC02640) { KEEP(*(.bios.rom1_5)) }
  ASSERT(SIZEOF(.bios.rom1_5) <= 0x9C0, "ROM block 1 runs past 0xBFC03000")
  .bios.rom2 0xBFC03000 : AT(0xBFC03000) { KEEP(*(.bios.rom2)) }
  ASSERT(SIZEOF(.bios.rom2) <= 0x7F0, "ROM block 2's CD-ROM file routines run past 0xBFC037F0")
  .bios.rom2_2 0xBFC037F0 : AT(0xBFC037F0) { KEEP(*(.bios.rom2_2)) }
  ASSERT(SIZEOF(.bios.rom2_2) <= 0x710, "ROM block 2's CD routines run past 0xBFC03F00")
  .bios.rom2f 0xBFC03F00 : AT(0xBFC03F00) { KEEP(*(.bios.rom2f)) }
  ASSERT(SIZEOF(.bios.rom2f) <= 0x7C0, "ROM block 2's device layer runs past 0xBFC046C0")
  .bios.rom2f_2 0xBFC046C0 : AT(0xBFC046C0) { KEEP(*(.bios.rom2f_2)) }
  ASSERT(SIZEOF(.bios.rom2f_2) <= 0xAD0, "ROM block 2's file descriptor code runs past 0xBFC05190")
  .bios.rom2f_3 0xBFC05190 : AT(0xBFC05190) { KEEP(*(.bios.rom2f_3)) }
  ASSERT(SIZEOF(.bios.rom2f_3) <= 0x6C8, "ROM block 2 runs past 0xBFC05858")
  .bios.rom3 0xBFC05858 : AT(0xBFC05858) { KEEP(*(.bios.rom3)) }
  ASSERT(SIZEOF(.bios.rom3) <= 0x6B0, "ROM block 3's string routines and tables run past 0xBFC05F08")
  .bios.rom3_2 0xBFC05F08 : AT(0xBFC05F08) { KEEP(*(.bios.rom3_2)) }
  ASSERT(SIZEOF(.bios.rom3_2) <= 0x41C, "ROM block 3's library runs past 0xBFC06324")
  .bios.rom3_3 0xBFC06324 : AT(0xBFC06324) { KEEP(*(.bios.rom3_3)) }
  ASSERT(SIZEOF(.bios.rom3_3) <= 0x958, "ROM block 3's executables and threads run past 0xBFC06C7C")
  .bios.rom3b 0xBFC06C7C : AT(0xBFC06C7C) { KEEP(*(.bios.rom3b)) }
  ASSERT(SIZEOF(.bios.rom3b) <= 0x8FC, "ROM block 3's start-up runs past 0xBFC07578")
  .bios.rom3b_2 0xBFC07578 : AT(0xBFC07578) { KEEP(*(.bios.rom3b_2)) }
  ASSERT(SIZEOF(.bios.rom3b_2) <= 0x3F0, "ROM block 3's card waits run past 0xBFC07968")
  .bios.rom3b_3 0xBFC07968 : AT(0xBFC07968) { KEEP(*(.bios.rom3b_3)) }
  ASSERT(SIZEOF(.bios.rom3b_3) <= 0x6F8, "ROM block 3 runs past 0xBFC08060")
  .bios.rom4 0xBFC08060 : AT(0xBFC08060) { KEEP(*(.bios.rom4)) }
  ASSERT(SIZEOF(.bios.rom4) <= 0x890, "ROM block 4's libraries run past 0xBFC088F0")
  .bios.rom4f 0xBFC088F0 : AT(0xBFC088F0) { KEEP(*(.bios.rom4f)) }
  ASSERT(SIZEOF(.bios.rom4f) <= 0x818, "the formatter runs past 0xBFC09108")
  .bios.rom4h 0xBFC09108 : AT(0xBFC09108) { KEEP(*(.bios.rom4h)) }
  ASSERT(SIZEOF(.bios.rom4h) <= 0x4F0, "ROM block 4 runs past 0xBFC095F8")
  /* Kernel-side read-only data: texts, keys, tables and device records. */
  .bios.romdata 0xBFC095F8 : AT(0xBFC095F8) { KEEP(*(.bios.romdata)) }
  ASSERT(SIZEOF(.bios.romdata) <= 0xF08, "kernel-side ROM data runs past 0xBFC0A500")
  /* The shell: code and initialised data, 0x13D44 bytes, run at 0x80030000. */
  .bios.shell 0x80030000 : AT(0xBFC0A500) { KEEP(*(.bios.shell)) }
  ASSERT(SIZEOF(.bios.shell) <= 0xC60, "the shell's start and main loop run past 0x80030C60")
  .bios.shell_2 0x80030C60 : AT(0xBFC0B160) { KEEP(*(.bios.shell_2)) }
  ASSERT(SIZEOF(.bios.shell_2) <= 0x76C, "the shell's CD-ROM driver runs past 0x800313CC")
  .bios.shelldraw 0x800313CC : AT(0xBFC0B8CC) { KEEP(*(.bios.shelldraw)) }
  ASSERT(SIZEOF(.bios.shelldraw) <= 0xA88, "the shell's drawing runs past 0x80031E54")
  .bios.shelldraw_2 0x80031E54 : AT(0xBFC0C354) { KEEP(*(.bios.shelldraw_2)) }
  ASSERT(SIZEOF(.bios.shelldraw_2) <= 0x8EC, "the shell's geometry runs past 0x80032740")
  .bios.shellmusic 0x80032740 : AT(0xBFC0CC40) { KEEP(*(.bios.shellmusic)) }
  ASSERT(SIZEOF(.bios.shellmusic) <= 0x948, "the shell's music effects run past 0x80033088")
  .bios.shellmusic_2 0x80033088 : AT(0xBFC0D588) { KEEP(*(.bios.shellmusic_2)) }
  ASSERT(SIZEOF(.bios.shellmusic_2) <= 0x6E0, "the shell's music player runs past 0x80033768")
  .bios.shellmusic_3 0x80033768 : AT(0xBFC0DC68) { KEEP(*(.bios.shellmusic_3)) }
  ASSERT(SIZEOF(.bios.shellmusic_3) <= 0xFD80, "the shell's music runs past 0x800434E8")
  .bios.shelldata 0x800434E8 : AT(0xBFC1D9E8) { KEEP(*(.bios.shelldata)) }
  ASSERT(SIZEOF(.bios.shelldata) <= 0x85C, "the shell image runs past 0xBFC1E244")
  .bios.fmt 0xBFC1E244 : AT(0xBFC1E244) { KEEP(*(.bios.fmt)) }
  ASSERT(SIZEOF(.bios.fmt) <= 0x290, "the formatter tables run past 0xBFC1E4D4")
  /* The kernel image, 0x46A0 bytes, run at RAM 0x500; the drivers' areas are their own sections. */
  .bios.kernel 0x00000500 : AT(0xBFC1E4D4) { KEEP(*(.bios.kernel)) }
  ASSERT(SIZEOF(.bios.kernel) <= 0x1F8, "the kernel's first routines run past RAM 0x6F8")
  .bios.kdrv1 0x000006F8 : AT(0xBFC1E6CC) { KEEP(*(.bios.kdrv1)) }
  ASSERT(SIZEOF(.bios.kdrv1) <= 0xA30, "the CD-ROM driver's interrupt side runs past RAM 0x1128")
  .bios.kdrv1b 0x00001128 : AT(0xBFC1F0FC) { KEEP(*(.bios.kdrv1b)) }
  ASSERT(SIZEOF(.bios.kdrv1b) <= 0x5BC, "the CD-ROM driver runs past RAM 0x16E4")
  .bios.kernel2 0x000016E4 : AT(0xBFC1F6B8) { KEEP(*(.bios.kernel2)) }
  ASSERT(SIZEOF(.bios.kernel2) <= 0x888, "the kernel's interrupt service and queue runs past 0x1F6C")
  .bios.kernel2_2 0x00001F6C : AT(0xBFC1FF40) { KEEP(*(.bios.kernel2_2)) }
  ASSERT(SIZEOF(.bios.kernel2_2) <= 0x6A4, "the kernel's syscall dispatch and heaps runs past 0x2610")
  .bios.kernel2_3 0x00002610 : AT(0xBFC205E4) { KEEP(*(.bios.kernel2_3)) }
  ASSERT(SIZEOF(.bios.kernel2_3) <= 0x510, "the kernel's services run past RAM 0x2B20")
  .bios.kdrv2 0x00002B20 : AT(0xBFC20AF4) { KEEP(*(.bios.kdrv2)) }
  ASSERT(SIZEOF(.bios.kdrv2) <= 0xBB8, "the memory-card steps run past RAM 0x36D8")
  .bios.kdrv2b 0x000036D8 : AT(0xBFC216AC) { KEEP(*(.bios.kdrv2b)) }
  ASSERT(SIZEOF(.bios.kdrv2b) <= 0x794, "the serial port's driver runs past RAM 0x3E6C")
  .bios.kdrv2c 0x00003E6C : AT(0xBFC21E40) { KEEP(*(.bios.kdrv2c)) }
  ASSERT(SIZEOF(.bios.kdrv2c) <= 0x780, "the serial and pad drivers run past RAM 0x45EC")
  .bios.kernel3 0x000045EC : AT(0xBFC225C0) { KEEP(*(.bios.kernel3)) }
  ASSERT(SIZEOF(.bios.kernel3) <= 0x5B4, "the kernel image runs past RAM 0x4BA0")
  /* Routines of our own in the range no block addresses. */
  .bios.extra 0xBFC30000 : AT(0xBFC30000) { KEEP(*(.bios.extra)) }
  ASSERT(SIZEOF(.bios.extra) <= 0x36000, "our own routines run into the glyphs")
  .bios.glyphs 0xBFC66000 : AT(0xBFC66000) { KEEP(*(.bios.glyphs)) }
  ASSERT(SIZEOF(.bios.glyphs) <= 0x19F52, "the glyphs run into the region byte")
  .bios.region 0xBFC7FF52 : AT(0xBFC7FF52) { KEEP(*(.bios.region)) }
  /DISCARD/ : { *(.text) *(.data) *(.bss) *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}

# Guest test programs: bare-metal MIPS I code built with Debian's mipsel cross
# tools and wrapped into a PS-X EXE by scripts/elf2psxexe.py.
find_program(MIPSEL_GCC mipsel-linux-gnu-gcc REQUIRED)
find_program(MIPSEL_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(PSXV_GUEST_SUPPORT ${CMAKE_SOURCE_DIR}/tests/guest)
set(PSXV_GUEST_FLAGS -march=r3000 -mabi=32 -msoft-float -nostdlib -nostartfiles
  -ffreestanding -fno-pic -fno-pie -no-pie -static -mno-abicalls -G0 -O2 -Wl,--build-id=none -fno-builtin
  -I${PSXV_GUEST_SUPPORT})

# psxv_add_guest_program(NAME SOURCE...): builds ${CMAKE_BINARY_DIR}/guest/NAME.exe.
# C programs get crt0.s (stack, bss, main, then a jump to 0 that ends the run).
function(psxv_add_guest_program name)
  set(_out ${CMAKE_BINARY_DIR}/guest/${name}.exe)
  set(_elf ${CMAKE_BINARY_DIR}/guest/${name}.elf)
  set(_srcs ${ARGN})
  set(_extra)
  set(_incs)
  foreach(_s ${_srcs})
    if(_s MATCHES "\\.c$")
      set(_extra ${PSXV_GUEST_SUPPORT}/crt0.s)
    endif()
    # The includes beside a source: a change to one rebuilds the programs using it.
    get_filename_component(_d ${_s} DIRECTORY)
    file(GLOB _found CONFIGURE_DEPENDS ${_d}/*.inc ${_d}/*.h)
    list(APPEND _incs ${_found})
  endforeach()
  add_custom_command(OUTPUT ${_out}
    COMMAND ${MIPSEL_GCC} ${PSXV_GUEST_FLAGS} -T ${PSXV_GUEST_SUPPORT}/guest.ld
            -o ${_elf} ${_extra} ${_srcs} -lgcc
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/elf2psxexe.py
            --objcopy ${MIPSEL_OBJCOPY} ${_elf} ${_out}
    DEPENDS ${_srcs} ${_extra} ${_incs} ${PSXV_GUEST_SUPPORT}/guest.ld
            ${PSXV_GUEST_SUPPORT}/psx.h ${PSXV_GUEST_SUPPORT}/psx_cd.h ${PSXV_GUEST_SUPPORT}/psx_screen.h
            ${PSXV_GUEST_SUPPORT}/vector.inc
            ${CMAKE_SOURCE_DIR}/scripts/elf2psxexe.py
    COMMENT "Guest program ${name}.exe" VERBATIM)
  add_custom_target(guest_${name} DEPENDS ${_out})
  add_dependencies(guest_programs guest_${name})
endfunction()

# The shell's data after its music module: the CD-ROM driver's names and
# tables, the texts, the solid's model, the music tables, transitions.
        .include "bios.inc"
        BLOCK shelldata, 0x800434E8

# The names the CD-ROM driver looks for in the disc's root directory.
DATA shell_cd_name_exe, 0x800434E8
        .ascii  "PSX.EXE;1"
DATA shell_cd_name_cnf, 0x800434F4
        .ascii  "SYSTEM.CNF;1"

# Texts handed to the kernel's A0:3F, and the word the watcher writes to
# the Expansion 2 port when no disc turns up.
DATA shell_text_start, 0x80043504
        .asciz  "Boot screen running\n"
DATA shell_text_nodisc, 0x8004352C
        .asciz  "No boot disc yet\n"
DATA shell_text_found, 0x80043588
        .asciz  "Boot disc found\n"

# The CD-ROM driver's handlers: by interrupt type (INT1 to INT5), the INT2
# cases by state (1 to 13) and the INT3 cases by state (1 to 10).
DATA shell_cd_int_table, 0x800435B4
        .word   shell_cd_int1, shell_cd_int2, shell_cd_int3, shell_cd_int4, shell_cd_int5
DATA shell_cd_int2_table, 0x800435C8
        .word   shell_cd_int2_init, shell_cd_int2_init2, shell_cd_join, shell_cd_int2_getid
        .word   shell_cd_join, shell_cd_join, shell_cd_join, shell_cd_join
        .word   shell_cd_volume, shell_cd_join, shell_cd_join, shell_cd_join, shell_cd_search
DATA shell_cd_int3_table, 0x800435FC
        .word   shell_cd_int3_status, shell_cd_int3_status, shell_cd_int3_gettn, shell_cd_int3_status
        .word   shell_cd_int3_setmode, shell_cd_int3_setloc, shell_cd_int3_status, shell_cd_int3_status
        .word   shell_cd_int3_status, shell_cd_int3_setloc2

# The solid: a cube of side 2.0. Face normals, faces (four corners each,
# around the face; drawn 0, 1, 3, 2) and vertices (bit 0 x, 1 y, 2 z).
DATA shell_normals, 0x80043624
        .word   0x00000000, 0x00000000, 0x01000000
        .word   0x00000000, 0x00000000, 0xFF000000
        .word   0x01000000, 0x00000000, 0x00000000
        .word   0xFF000000, 0x00000000, 0x00000000
        .word   0x00000000, 0x01000000, 0x00000000
        .word   0x00000000, 0xFF000000, 0x00000000
DATA shell_faces, 0x8004366C
        .word   4, 5, 7, 6
        .word   0, 2, 3, 1
        .word   1, 3, 7, 5
        .word   0, 4, 6, 2
        .word   2, 6, 7, 3
        .word   0, 1, 5, 4
DATA shell_vertices, 0x800436CC
        .word   0xFF000000, 0xFF000000, 0xFF000000
        .word   0x01000000, 0xFF000000, 0xFF000000
        .word   0xFF000000, 0x01000000, 0xFF000000
        .word   0x01000000, 0x01000000, 0xFF000000
        .word   0xFF000000, 0xFF000000, 0x01000000
        .word   0x01000000, 0xFF000000, 0x01000000
        .word   0xFF000000, 0x01000000, 0x01000000
        .word   0x01000000, 0x01000000, 0x01000000

# The music player's per-tick effects by command 0 to 14 (8, 9 and 11 to
# 13 have none), its row commands for 3 to 15 and its extended commands E1
# to EE (those without work at row time go straight to the channel loop's
# join).
DATA shell_music_effect_table, 0x8004372C
        .word   shell_fx_arpeggio, shell_fx_period_down, shell_fx_period_up, shell_fx_porta
        .word   shell_fx_vibrato, shell_fx_slide_porta, shell_fx_slide_vibrato, shell_fx_tremolo
        .word   shell_fx_continue, shell_fx_continue, shell_fx_slide, shell_fx_continue
        .word   shell_fx_continue, shell_fx_continue, shell_fx_extended
DATA shell_music_commands, 0x80043768
        .word   shell_music_cmd_porta, shell_music_cmd_vibrato, shell_music_join, shell_music_join
        .word   shell_music_cmd_tremolo, shell_music_join, shell_music_cmd_offset, shell_music_join
        .word   shell_music_cmd_jump, shell_music_cmd_volume, shell_music_cmd_break, shell_music_cmd_extended
        .word   shell_music_cmd_speed
DATA shell_music_extended, 0x8004379C
        .word   shell_music_cmd_fine_up, shell_music_cmd_fine_down, shell_music_join, shell_music_cmd_vib_wave
        .word   shell_music_cmd_finetune, shell_music_cmd_loop, shell_music_cmd_trem_wave, shell_music_join
        .word   shell_music_join, shell_music_cmd_fine_louder, shell_music_cmd_fine_softer, shell_music_join
        .word   shell_music_join, shell_music_cmd_delay

# Periods by note, a row of 36 (three octaves) per finetune.
DATA shell_music_periods, 0x800437D4
        .hword  856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453
        .hword  428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226
        .hword  214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113
        .hword  850, 802, 757, 715, 673, 635, 600, 566, 534, 504, 477, 450
        .hword  425, 401, 378, 357, 337, 318, 300, 283, 267, 252, 238, 224
        .hword  212, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 112
        .hword  844, 796, 751, 710, 668, 631, 595, 562, 530, 501, 473, 447
        .hword  422, 398, 376, 355, 334, 315, 298, 281, 265, 250, 237, 223
        .hword  211, 199, 187, 177, 168, 158, 149, 141, 133, 125, 118, 111
        .hword  838, 791, 746, 705, 663, 626, 591, 558, 526, 497, 470, 443
        .hword  419, 395, 373, 352, 332, 313, 296, 279, 263, 249, 235, 221
        .hword  209, 198, 186, 176, 166, 157, 148, 140, 132, 124, 117, 111
        .hword  832, 785, 740, 700, 659, 622, 587, 554, 523, 494, 466, 440
        .hword  416, 392, 370, 350, 329, 311, 293, 277, 261, 247, 233, 220
        .hword  208, 196, 185, 175, 165, 155, 147, 139, 131, 123, 117, 110
        .hword  826, 779, 735, 694, 654, 617, 583, 550, 519, 490, 463, 437
        .hword  413, 390, 367, 347, 327, 309, 291, 275, 259, 245, 231, 218
        .hword  206, 195, 183, 174, 164, 154, 146, 138, 130, 122, 116, 109
        .hword  820, 774, 730, 689, 649, 613, 578, 546, 515, 486, 460, 434
        .hword  410, 387, 365, 345, 325, 306, 289, 273, 258, 243, 230, 216
        .hword  205, 193, 182, 172, 163, 153, 145, 137, 129, 122, 115, 108
        .hword  814, 768, 724, 685, 645, 608, 574, 542, 511, 483, 456, 431
        .hword  407, 384, 362, 342, 322, 304, 287, 271, 256, 241, 228, 215
        .hword  203, 192, 181, 171, 162, 152, 144, 136, 128, 121, 114, 107
        .hword  907, 856, 807, 763, 718, 678, 640, 604, 570, 538, 509, 480
        .hword  453, 428, 404, 381, 359, 339, 320, 302, 285, 269, 254, 239
        .hword  227, 214, 201, 191, 180, 170, 160, 152, 143, 135, 127, 120
        .hword  900, 850, 802, 757, 713, 673, 635, 600, 566, 534, 505, 476
        .hword  450, 425, 401, 379, 357, 337, 318, 300, 283, 267, 252, 238
        .hword  225, 212, 200, 189, 179, 168, 159, 150, 142, 134, 126, 119
        .hword  894, 844, 796, 752, 708, 668, 631, 595, 562, 530, 501, 473
        .hword  447, 422, 398, 376, 354, 334, 315, 298, 281, 265, 251, 236
        .hword  223, 211, 198, 188, 178, 167, 158, 149, 141, 133, 125, 118
        .hword  887, 838, 790, 746, 703, 664, 626, 591, 558, 527, 498, 470
        .hword  444, 419, 395, 373, 351, 332, 313, 295, 279, 263, 249, 234
        .hword  222, 209, 197, 187, 176, 166, 157, 148, 140, 132, 124, 117
        .hword  881, 832, 784, 741, 698, 659, 622, 587, 554, 523, 494, 466
        .hword  441, 416, 392, 371, 349, 329, 311, 293, 277, 261, 247, 233
        .hword  220, 208, 196, 185, 175, 165, 155, 147, 139, 131, 124, 116
        .hword  875, 826, 779, 736, 693, 654, 617, 582, 550, 519, 491, 463
        .hword  437, 413, 389, 368, 346, 327, 309, 291, 275, 260, 245, 231
        .hword  219, 206, 194, 184, 174, 164, 154, 146, 138, 130, 123, 115
        .hword  868, 820, 773, 730, 688, 649, 613, 578, 546, 515, 487, 460
        .hword  434, 410, 387, 365, 344, 325, 306, 289, 273, 258, 243, 229
        .hword  217, 205, 193, 183, 172, 162, 153, 145, 137, 129, 122, 115
        .hword  862, 814, 768, 725, 683, 645, 608, 574, 542, 512, 483, 456
        .hword  431, 407, 384, 363, 341, 322, 304, 287, 271, 256, 242, 228
        .hword  216, 203, 191, 181, 171, 161, 152, 144, 136, 128, 121, 114

# The vibrato's and tremolo's wave: half a sine, 255 sin(pi i / 32).
DATA shell_music_wave, 0x80043C54
        .byte   0, 25, 50, 74, 98, 120, 142, 162, 180, 197, 212, 225, 236, 244, 250, 254
        .byte   255, 254, 250, 244, 236, 225, 212, 197, 180, 162, 142, 120, 98, 74, 50, 25

# Transitions: start, target, driven word, progress, step, kind. Colours A,
# B, C; the voice volume scale and two more music levels; the object scale.
DATA shell_transitions, 0x80043C74
        .word   0x00000000, 0x00000000, 0x80044DC8, 0x00000000, 0x00000000, 3
        .word   0x00000000, 0x00000000, 0x80044DCC, 0x00000000, 0x00000000, 3
        .word   0x00000000, 0x00000000, 0x80044DD0, 0x00000000, 0x00000000, 3
        .word   0x00000000, 0x00000000, 0x80043D40, 0x00000000, 0x00000000, 0
        .word   0x00000000, 0x00000000, 0x80043D3C, 0x00000000, 0x00000000, 1
        .word   0x00000000, 0x00000000, shell_music_fade_level, 0x00000000, 0x00000000, 0
        .word   0x01000000, 0x00400000, 0x80043D1C, 0x00000000, 0x00000000, 2
DATA shell_object_scale, 0x80043D1C
        .word   0x01000000
DATA shell_angle_z, 0x80043D20
        .word   0
DATA shell_velocity_z, 0x80043D24
        .word   0x00020000, 0x00030000, 0x00018000      # Z, Y, X: turns per frame
DATA shell_music_copies, 0x80043D30
        .word   0, 0, 0
DATA shell_music_level, 0x80043D3C
        .word   0
DATA shell_voice_volume_scale, 0x80043D40
        .word   0

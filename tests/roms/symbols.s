; A test ROM of pelmora-headless's: from a symbol file SDCC writes for it, conditions name its
; variables and labels. wResult is 0x80 while it runs. From the VBlank entries it counts in
; wFrames (one a pass from pass 1 on), at the third (in pass 3) it sends "ok\n" through the link
; port, sets wResult to 0x00, runs LD B,B and stands still at `done`.
        .area _HEADER (ABS)
        .org 0x0040
        reti                    ; VBlank
        .org 0x0100
        nop
        jp start

        .area _CODE
start::
        ld sp,#0xFFFE
        ld a,#0x80
        ld (wResult),a
        xor a
        ld (wFrames),a
        ld a,#0x01
        ldh (0xFF),a            ; IE: VBlank
        ei
wait:
        halt
        ld a,(wFrames)
        inc a
        ld (wFrames),a
        cp #3
        jr nz,wait
        ld hl,#message
send:
        ld a,(hl+)
        or a
        jr z,sent
        ldh (0x01),a            ; SB
        ld a,#0x81
        ldh (0x02),a            ; SC: send
        jr send
sent:
        xor a
        ld (wResult),a
        di
        ld b,b
done::
        jr done
message:
        .ascii "ok"
        .db 0x0A, 0x00

        .area _DATA
wResult::
        .ds 1
wFrames::
        .ds 1

; Pelmora's own demo cartridge: SM83 assembly for sdasgb, our own code and art throughout.
; Built twice from this one file (see CMakeLists.txt): with BUSY = 0 the main loop waits for each
; frame in HALT (demo.gb); with BUSY = 1 it never halts and polls instead (demo-busy.gb, the
; CPU-bound benchmark).
;
; What the program does, frame by frame (the end-to-end tests rely on these facts):
; - A 64 KiB cartridge (type 0x01, four 16 KiB banks). Bank 2 holds the art (font, sprite tiles,
;   border tiles, scroll tables); bank 3 holds code (title builder, background layout, status bar,
;   border animation). Banks are selected by writing 2 or 3 to 0x2000. Every frame the main loop
;   selects bank 2 to read the scroll tables and then bank 3 to run the status bar code.
; - Background: a brick border (map rows 0-1 and 15-17), the title PELMORA in 16 x 16 letters
;   (map rows 3-4, columns 3-16) that bank-3 code scales up from the 8 x 8 font with a black drop
;   shadow, text lines, and a field of dots. The whole background sways: SCX and SCY follow two
;   64-entry tables, stepped every second frame (SCX -6..6, SCY 0..6). Every fourth frame the
;   border bricks slide one pixel to the right (their tile is rotated in video RAM).
; - Sprite: OAM entry 0, 8 x 16 (tiles 0x10/0x11, walking frame 0x12/0x13). Start position
;   X = 84, Y = 88. While a direction key is held it moves 2 pixels per frame in that direction,
;   clamped to X 8..160 and Y 16..128 (so it never goes under the status bar). Facing left sets
;   the mirror bit. The main loop updates the sprite table in work RAM at 0xC000; the VBlank
;   handler copies it into OAM by DMA from a routine in HRAM at the start of the next frame (the
;   copy takes 189 bytes, 0xC000-0xC0BC, so the variables start at 0xC100).
; - Window: a status bar at WY = 128, WX = 7 (two tile rows). Row 0 shows the four buttons as
;   " A ", " B ", " SELECT ", " START" in dark orange-red letters on light pink; a held button
;   is shown inverted (black box, pink letters). Row 1 shows "TIME" and a four-digit count of
;   seconds, and "PAUSED" while paused.
; - Timer: TMA = 109, TAC = 0x04 (TIMA += 2 per visible line), TIMA started at 183 before visible
;   line 0 of the first frame the main loop sees. TIMA reloads one step early, when TIMA + 2 > 254
;   (at 253, not only at 254), so from odd values the timer interrupt comes every 72 visible lines:
;   lines 35 and 107 of every frame, two per frame, and TIMA is back at 183 at every frame's end.
;   It never comes on the last line (an entry there would swallow the frame's VBlank). The
;   handler counts the interrupts in timerTicks and every 120 of them (60 frames) adds one to the
;   seconds shown.
; - Start (pressed, not held over from the last frame) pauses: the status bar shows PAUSED, and
;   only the joypad interrupt stays enabled, so VBlank, DMA, scrolling and the timer count stop.
;   The next key press enters the joypad interrupt, which wakes the main loop; it re-enables the
;   VBlank and timer interrupts and goes on in that same frame. (While the game runs, a key press
;   cannot enter the joypad interrupt: the VBlank entry at the end of every frame leaves the
;   interrupt master enable off until the handler returns, and key presses arrive between frames.
;   The VBlank and timer interrupts alone are enabled then; the keys are read through P1.)

        .include "hardware.inc"

; ---------------------------------------------------------------------------------------------
; Work RAM. Fixed addresses, so that tests can read them from a memory image.
shadowOam   = 0xC000    ; 160 bytes: the sprite table copied into OAM by DMA (page 0xC0)
frameReady  = 0xC100    ; 1: the VBlank handler ran since the main loop last looked
frameCount  = 0xC101    ; frames counted by the VBlank handler (wraps at 256)
timerTicks  = 0xC102    ; 16-bit count of timer interrupts (low byte first)
subTick     = 0xC104    ; timer interrupts since the last whole second (0..119)
secondsBcd  = 0xC105    ; seconds as four BCD digits (low byte first), shown in the status bar
padDir      = 0xC107    ; direction keys held (1 = held): bit 0 Right, 1 Left, 2 Up, 3 Down
padButtons  = 0xC108    ; buttons held: bit 0 A, 1 B, 2 Select, 3 Start
padPrev     = 0xC109    ; padButtons of the previous frame
paused      = 0xC10A    ; 1 while paused
wakeUp      = 0xC10B    ; set by the joypad handler
walkCount   = 0xC10C    ; frames spent moving; drives the walking animation
nextScx     = 0xC10D    ; scroll values the VBlank handler puts into SCX and SCY
nextScy     = 0xC10E
scratch     = 0xC110    ; scratch bytes of the title builder (8 bytes)
tuneStep    = 0xC118    ; the tune's note playing (0..TUNE_LENGTH - 1)
tuneWait    = 0xC119    ; frames until the next note
VARS_END    = 0xC120

STACK_TOP   = 0xE000    ; the stack grows down from the top of work RAM

; Sprite rules
SPEED       = 2         ; pixels per frame while a direction key is held
X_START     = 84
Y_START     = 88
X_MIN       = 8
X_MAX       = 160
Y_MIN       = 16
Y_MAX       = 128
SPRITE_TILE = 0x10      ; standing frame; 0x12 is the walking frame

; Timer rules
TIMA_START  = 183
TMA_VALUE   = 109
TAC_VALUE   = 0x04      ; enabled, TIMA += 2 per visible line
TICKS_PER_SECOND = 120  ; two interrupts a frame, 60 frames

; Video layout
BG_MAP      = 0x9800
WINDOW_MAP  = 0x9C00
LCDC_VALUE  = 0xF7      ; on, window map 0x9C00, window on, tiles at 0x8000, bg map 0x9800,
                        ; 8 x 16 sprites, sprites on, background on
WINDOW_Y    = 128
WINDOW_X    = 7
TILE_BORDER = 0x01
TILE_DOT    = 0x02
FONT_BLACK  = 0x00      ; tile = ASCII code: black letters (0x20-0x5F)
FONT_DARK   = 0x40      ; tile = ASCII + 0x40: dark orange-red letters (0x60-0x9F)
FONT_INVERT = 0x80      ; tile = ASCII + 0x80: black box, letters in colour 0 (0xA0-0xDF)
TITLE_TILES = 0xE0      ; 2 x 2 tiles per title letter (0xE0-0xFB)

; =============================================================================================
; Vectors and header
        .area _HEADER (ABS)

        .org 0x0040             ; VBlank
        jp vblankHandler
        .org 0x0048             ; LCD status: never enabled
        reti
        .org 0x0050             ; timer
        jp timerHandler
        .org 0x0058             ; serial: never requested
        reti
        .org 0x0060             ; joypad
        jp joypadHandler

        .org 0x0100
        nop
        jp start
        ; 0x0104-0x014F: the header, written by makebin (no boot logo)

; =============================================================================================
; Bank 0: start-up, main loop and interrupt handlers
        .area _CODE

start:
        di
        ld sp,#STACK_TOP
        xor a
        ldh (LCDC),a            ; display off while the tiles and maps are set up

        ; Clear all of video RAM and the variables.
        ld hl,#0x8000
        ld bc,#0x2000
        call clearBytes
        ld hl,#shadowOam
        ld bc,#VARS_END - shadowOam
        call clearBytes

        ; The DMA routine runs from HRAM.
        ld hl,#dmaRoutine
        ld de,#HRAM_DMA
        ld b,#dmaRoutineEnd - dmaRoutine
1$:     ld a,(hl+)
        ld (de),a
        inc de
        dec b
        jr nz,1$

        ; Art from bank 2.
        ld a,#2
        ld (ROM_BANK_SELECT),a
        call loadArt

        ; Background and status bar, built by code in bank 3.
        ld a,#3
        ld (ROM_BANK_SELECT),a
        call buildTitle
        call drawBackground
        call drawStatus

        ; The sprite.
        ld hl,#shadowOam
        ld a,#Y_START
        ld (hl+),a
        ld a,#X_START
        ld (hl+),a
        ld a,#SPRITE_TILE
        ld (hl+),a
        xor a
        ld (hl),a

        ; Video registers. The palettes are stored for tidiness; Pelmora's colours are fixed.
        xor a
        ldh (SCX),a
        ldh (SCY),a
        ld a,#WINDOW_Y
        ldh (WY),a
        ld a,#WINDOW_X
        ldh (WX),a
        ld a,#0xE4
        ldh (BGP),a
        ldh (OBP0),a
        ld a,#LCDC_VALUE
        ldh (LCDC),a

        ; Sound: on, full volume, channel 2 on both sides, a 50 % pulse that fades over a note.
        ld a,#0x80
        ldh (NR52),a
        ld a,#0x77
        ldh (NR50),a
        ld a,#0x22
        ldh (NR51),a
        ld a,#0x80
        ldh (NR21),a
        ld a,#0xF2
        ldh (NR22),a

        ; Interrupts: VBlank and timer. Requests raised during the set-up are dropped.
        xor a
        ldh (IF),a
        ld a,#INT_VBLANK | INT_TIMER
        ldh (IE),a
        ei

        ; Start the timer in the VBlank lines of the first frame, before visible line 0, so that
        ; its interrupts fall on lines 35 and 107 of every frame.
        call waitFrame
        ld a,#TMA_VALUE
        ldh (TMA),a
        ld a,#TIMA_START
        ldh (TIMA),a
        ld a,#TAC_VALUE
        ldh (TAC),a
        jr frameWork

mainLoop:
        call waitFrame
frameWork:
        call readPad

        ; Start pressed in this frame and not in the last one: pause.
        ld a,(padPrev)
        cpl
        ld b,a
        ld a,(padButtons)
        ld (padPrev),a
        and b
        and #PAD_START
        call nz,pauseGame

        call moveSprite
        call playTune

        ld a,#2                 ; data: the scroll tables
        ld (ROM_BANK_SELECT),a
        call computeScroll

        ld a,#3                 ; code: status bar and border animation
        ld (ROM_BANK_SELECT),a
        call drawStatus
        call animateBorder
        jr mainLoop

; The demo's tune: every TUNE_FRAMES frames the next note of tuneNotes on channel 2 (each fading
; out over its envelope), round and round.
TUNE_FRAMES = 15
TUNE_LENGTH = 6
playTune:
        ld hl,#tuneWait
        ld a,(hl)
        or a
        jr z,1$
        dec (hl)
        ret
1$:     ld (hl),#TUNE_FRAMES - 1
        ld hl,#tuneStep
        ld a,(hl)
        inc a
        cp #TUNE_LENGTH
        jr c,2$
        xor a
2$:     ld (hl),a
        add a,a                 ; two bytes a note
        ld e,a
        ld d,#0
        ld hl,#tuneNotes
        add hl,de
        ld a,(hl+)
        ldh (NR23),a
        ld a,(hl)
        or #0x80                ; trigger
        ldh (NR24),a
        ret

; Periods of C5, E5, G5, C6, G5, E5 (131,072 / (2048 - period) Hz).
tuneNotes:
        .dw 1798, 1849, 1881, 1923, 1881, 1849

; Waits until the VBlank handler has run, then takes its signal.
waitFrame:
1$:
        .if BUSY
        ld hl,#frameReady       ; the busy build polls: it never halts
        ld a,(hl)
        .else
        halt                    ; any interrupt ends the HALT; only VBlank sets frameReady
        ld a,(frameReady)
        .endif
        or a
        jr z,1$
        xor a
        ld (frameReady),a
        ret

; Reads the keys through P1 into padDir and padButtons (1 = held).
readPad:
        ld a,#P1_SELECT_DIRECTIONS
        ldh (P1),a
        ldh a,(P1)
        cpl
        and #0x0F
        ld (padDir),a
        ld a,#P1_SELECT_BUTTONS
        ldh (P1),a
        ldh a,(P1)
        cpl
        and #0x0F
        ld (padButtons),a
        ld a,#P1_SELECT_NONE
        ldh (P1),a
        ret

; Shows PAUSED and waits for the joypad interrupt with only that interrupt enabled.
pauseGame:
        ld a,#1
        ld (paused),a
        ld a,#3
        ld (ROM_BANK_SELECT),a
        call drawStatus
        xor a
        ld (wakeUp),a
        ldh (IF),a              ; a key press raised before now must not count
        ld a,#INT_JOYPAD
        ldh (IE),a
1$:
        .if BUSY
        ld a,(wakeUp)
        .else
        halt
        ld a,(wakeUp)
        .endif
        or a
        jr z,1$
        xor a
        ld (paused),a
        ldh (IF),a              ; drop the VBlank and timer requests raised while paused
        ld a,#INT_VBLANK | INT_TIMER
        ldh (IE),a
        call readPad
        ld a,(padButtons)
        ld (padPrev),a          ; a Start that woke us does not pause again
        ret

; Moves the sprite in the work-RAM sprite table by SPEED in each held direction.
moveSprite:
        ld a,(padDir)
        ld c,a
        ld b,#0                 ; set when the sprite moved

        bit 0,c                 ; Right
        jr z,1$
        ld a,(shadowOam + 1)
        add a,#SPEED
        cp #X_MAX + 1
        jr c,11$
        ld a,#X_MAX
11$:    ld (shadowOam + 1),a
        xor a
        ld (shadowOam + 3),a    ; facing right
        inc b
1$:
        bit 1,c                 ; Left
        jr z,2$
        ld a,(shadowOam + 1)
        sub #SPEED
        cp #X_MIN
        jr nc,21$
        ld a,#X_MIN
21$:    ld (shadowOam + 1),a
        ld a,#OAM_MIRROR_X
        ld (shadowOam + 3),a    ; facing left
        inc b
2$:
        bit 2,c                 ; Up
        jr z,3$
        ld a,(shadowOam)
        sub #SPEED
        cp #Y_MIN
        jr nc,31$
        ld a,#Y_MIN
31$:    ld (shadowOam),a
        inc b
3$:
        bit 3,c                 ; Down
        jr z,4$
        ld a,(shadowOam)
        add a,#SPEED
        cp #Y_MAX + 1
        jr c,41$
        ld a,#Y_MAX
41$:    ld (shadowOam),a
        inc b
4$:
        ; Walking frame for four frames, standing frame for four, while moving.
        ld a,b
        or a
        ld a,#SPRITE_TILE
        jr z,5$
        ld hl,#walkCount
        inc (hl)
        ld a,(hl)
        and #0x04
        rrca                    ; 0x04 -> 0x02: tile 0x12
        add a,#SPRITE_TILE
5$:     ld (shadowOam + 2),a
        ret

; Picks this frame's scroll values from the tables in bank 2 (selected by the caller).
computeScroll:
        ld a,(frameCount)
        srl a                   ; one step every second frame
        and #63
        ld e,a
        ld d,#0
        ld hl,#swayTable
        add hl,de
        ld a,(hl)
        ld (nextScx),a
        ld hl,#bobTable
        add hl,de
        ld a,(hl)
        ld (nextScy),a
        ret

; Fills bc bytes from hl with zero.
clearBytes:
        xor a
        ld (hl+),a
        dec bc
        ld a,b
        or c
        jr nz,clearBytes
        ret

; ---------------------------------------------------------------------------------------------
; Interrupt handlers. They use nothing from the switched bank.

vblankHandler:
        push af
        push hl
        call HRAM_DMA           ; sprite table into OAM
        ld a,(nextScx)
        ldh (SCX),a
        ld a,(nextScy)
        ldh (SCY),a
        ld hl,#frameCount
        inc (hl)
        ld a,#1
        ld (frameReady),a
        pop hl
        pop af
        reti

timerHandler:
        push af
        push hl
        ld hl,#timerTicks
        inc (hl)
        jr nz,1$
        inc hl
        inc (hl)
1$:     ld hl,#subTick
        inc (hl)
        ld a,(hl)
        cp #TICKS_PER_SECOND
        jr nz,2$
        ld (hl),#0
        ld hl,#secondsBcd       ; one more second, in BCD
        ld a,(hl)
        add a,#1
        daa
        ld (hl+),a
        ld a,(hl)
        adc a,#0
        daa
        ld (hl),a
2$:     pop hl
        pop af
        reti

joypadHandler:
        push af
        ld a,#1
        ld (wakeUp),a
        pop af
        reti

; Copied to HRAM_DMA at start-up. Starts the OAM copy from the sprite table and waits a while,
; as the hardware would need.
dmaRoutine:
        ld a,#>shadowOam
        ldh (DMA),a
        ld a,#40
1$:     dec a
        jr nz,1$
        ret
dmaRoutineEnd:

; =============================================================================================
; Bank 2: art and tables. Read only while bank 2 is selected.
        .area _CODE_2

; Copies the font in three colourings, the border tiles and the sprite tiles into video RAM.
; Called while bank 2 is selected: the code sits here beside its data.
loadArt:
        ; Black letters: both bit planes = glyph row.
        ld hl,#font
        ld de,#0x8000 + 16 * 0x20
1$:     ld a,(hl+)
        ld (de),a
        inc de
        ld (de),a
        inc de
        ld a,d
        cp #0x86
        jr nz,1$
        ; Dark orange-red letters (colour 2): only the second plane.
        ld hl,#font
2$:     xor a
        ld (de),a
        inc de
        ld a,(hl+)
        ld (de),a
        inc de
        ld a,d
        cp #0x8A
        jr nz,2$
        ; Inverted letters: colour 3 where the glyph is clear, colour 0 where it is set.
        ld hl,#font
3$:     ld a,(hl+)
        cpl
        ld (de),a
        inc de
        ld (de),a
        inc de
        ld a,d
        cp #0x8E
        jr nz,3$
        ; Border, dot and sprite tiles.
        ld hl,#tiles
        ld de,#0x8000 + 16 * TILE_BORDER
        ld bc,#tilesEnd - tiles
4$:     ld a,(hl+)
        ld (de),a
        inc de
        dec bc
        ld a,b
        or c
        jr nz,4$
        ret

; Two bytes per pixel row: first the low bit plane, then the high bit plane.
; Colours: . = 0 (transparent / white), 1 = red, 2 = dark orange-red, 3 = black.
tiles:
        ; 0x01: border brick
        .db 0xFF, 0xFF    ; 33333333
        .db 0x7F, 0x80    ; 21111111
        .db 0x7F, 0x80    ; 21111111
        .db 0xFF, 0xFF    ; 33333333
        .db 0xF7, 0x08    ; 11112111
        .db 0xF7, 0x08    ; 11112111
        .db 0xFF, 0xFF    ; 33333333
        .db 0x00, 0x00    ; ........
        ; 0x02: dot
        .db 0x00, 0x00    ; ........
        .db 0x00, 0x00    ; ........
        .db 0x00, 0x10    ; ...2....
        .db 0x10, 0x28    ; ..212...
        .db 0x00, 0x10    ; ...2....
        .db 0x00, 0x00    ; ........
        .db 0x00, 0x00    ; ........
        .db 0x00, 0x00    ; ........
        ; 0x03-0x0F: unused
        .ds 16 * 13
        ; 0x10-0x11: the robot, standing
        .db 0x18, 0x18    ; ...33...
        .db 0x3C, 0x24    ; ..3113..
        .db 0x7E, 0x42    ; .311113.
        .db 0xFF, 0xA5    ; 31311313
        .db 0xFF, 0xA5    ; 31311313
        .db 0xFF, 0x81    ; 31111113
        .db 0x66, 0x5A    ; .312213.
        .db 0x3C, 0x3C    ; ..3333..
        .db 0x42, 0x7E    ; .322223.
        .db 0xBD, 0xA5    ; 3.3113.3
        .db 0xBD, 0xA5    ; 3.3113.3
        .db 0x3C, 0x3C    ; ..3333..
        .db 0x24, 0x24    ; ..3..3..
        .db 0x24, 0x24    ; ..3..3..
        .db 0x66, 0x66    ; .33..33.
        .db 0x00, 0x00    ; ........
        ; 0x12-0x13: the robot, walking
        .db 0x18, 0x18    ; ...33...
        .db 0x3C, 0x24    ; ..3113..
        .db 0x7E, 0x42    ; .311113.
        .db 0xFF, 0xA5    ; 31311313
        .db 0xFF, 0xA5    ; 31311313
        .db 0xFF, 0x81    ; 31111113
        .db 0x66, 0x5A    ; .312213.
        .db 0x3C, 0x3C    ; ..3333..
        .db 0x42, 0x7E    ; .322223.
        .db 0x66, 0x7E    ; .332233.
        .db 0x3C, 0x24    ; ..3113..
        .db 0x3C, 0x3C    ; ..3333..
        .db 0x24, 0x24    ; ..3..3..
        .db 0x42, 0x42    ; .3....3.
        .db 0xC3, 0xC3    ; 33....33
        .db 0x00, 0x00    ; ........
tilesEnd:

; Horizontal sway, -6..6 pixels (two's complement), and vertical bob, 0..6 lines, at twice the
; rate: the background traces a figure of eight every 128 frames.
swayTable:
        .db 0x00, 0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x04, 0x04, 0x05, 0x05, 0x05, 0x06, 0x06, 0x06, 0x06
        .db 0x06, 0x06, 0x06, 0x06, 0x06, 0x05, 0x05, 0x05, 0x04, 0x04, 0x03, 0x03, 0x02, 0x02, 0x01, 0x01
        .db 0x00, 0xFF, 0xFF, 0xFE, 0xFE, 0xFD, 0xFD, 0xFC, 0xFC, 0xFB, 0xFB, 0xFB, 0xFA, 0xFA, 0xFA, 0xFA
        .db 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFB, 0xFB, 0xFB, 0xFC, 0xFC, 0xFD, 0xFD, 0xFE, 0xFE, 0xFF, 0xFF
bobTable:
        .db 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x02, 0x02, 0x03, 0x04, 0x04, 0x05, 0x05, 0x05, 0x06, 0x06
        .db 0x06, 0x06, 0x06, 0x05, 0x05, 0x05, 0x04, 0x04, 0x03, 0x02, 0x02, 0x01, 0x01, 0x01, 0x00, 0x00
        .db 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x02, 0x02, 0x03, 0x04, 0x04, 0x05, 0x05, 0x05, 0x06, 0x06
        .db 0x06, 0x06, 0x06, 0x05, 0x05, 0x05, 0x04, 0x04, 0x03, 0x02, 0x02, 0x01, 0x01, 0x01, 0x00, 0x00

; The font: one byte per pixel row, ASCII 0x20-0x5F, 5 x 7 letters in columns 1-5, rows 0-6.
font:
        .include "font.inc"
fontEnd:

; =============================================================================================
; Bank 3: code that builds the screen and runs every frame. Called only while bank 3 is selected.
        .area _CODE_3

; Builds the 16 x 16 title letters from the black font already in video RAM: each font pixel
; becomes 2 x 2 pixels of red (colour 1), with a black (colour 3) shadow one pixel right and down.
; Letter k uses tiles TITLE_TILES + 4k: top-left, top-right, bottom-left, bottom-right.
titleE_hi   = scratch + 0   ; this row, doubled (16 pixels)
titleE_lo   = scratch + 1
titleP_hi   = scratch + 2   ; the row above, doubled
titleP_lo   = scratch + 3
titleS_hi   = scratch + 4   ; shadow: the row above shifted one pixel right
titleS_lo   = scratch + 5

buildTitle:
        ld hl,#titleText
        ld de,#0x8000 + 16 * TITLE_TILES
1$:     ld a,(hl+)
        or a
        ret z
        push hl
        push de
        ; hl = the letter's black font tile; its first plane is the glyph
        ld l,a
        ld h,#0
        add hl,hl
        add hl,hl
        add hl,hl
        add hl,hl
        set 7,h                 ; + 0x8000
        call scaleLetter
        pop de
        ld hl,#64
        add hl,de
        ld d,h
        ld e,l
        pop hl
        jr 1$

; hl = glyph tile in video RAM, de = first of the letter's four tiles.
scaleLetter:
        xor a
        ld (titleP_hi),a
        ld (titleP_lo),a
        ld b,#0                 ; b = row of the big letter, 0..15
1$:
        ; Glyph row b / 2 is at hl + 2 * (b / 2) = hl + (b AND 0xFE).
        push hl
        ld a,b
        and #0xFE
        add a,l
        ld l,a
        ld a,h
        adc a,#0
        ld h,a
        ld a,(hl)
        pop hl
        call doubleBits         ; -> titleE

        ; Shadow = previous row shifted right by one pixel.
        ld a,(titleP_hi)
        srl a
        ld (titleS_hi),a
        ld a,(titleP_lo)
        rra                     ; takes the bit shifted out of the high byte
        ld (titleS_lo),a

        ; Left tile row address: de + 2b, plus 16 for rows 8-15 (bottom tiles follow the top two).
        push de
        ld a,b
        add a,a
        cp #16
        jr c,2$
        add a,#16
2$:     add a,e
        ld e,a
        ld a,d
        adc a,#0
        ld d,a

        ld a,(titleE_hi)
        ld c,a
        ld a,(titleS_hi)
        call storeTitleRow
        ; The right tile's row is 16 bytes on (storeTitleRow left de one byte on).
        ld a,e
        add a,#15
        ld e,a
        ld a,d
        adc a,#0
        ld d,a
        ld a,(titleE_lo)
        ld c,a
        ld a,(titleS_lo)
        call storeTitleRow
        pop de

        ld a,(titleE_hi)
        ld (titleP_hi),a
        ld a,(titleE_lo)
        ld (titleP_lo),a
        inc b
        ld a,b
        cp #16
        jr nz,1$
        ret

; c = letter pixels, a = shadow pixels: writes the two planes at de and de + 1; de ends at de + 1.
; Letter pixels are colour 1 (first plane only), shadow pixels outside the letter colour 3.
storeTitleRow:
        push bc
        ld b,a                  ; shadow
        or c
        ld (de),a               ; first plane: letter or shadow
        inc de
        ld a,c
        cpl
        and b
        ld (de),a               ; second plane: shadow where there is no letter
        pop bc
        ret

; a = 8 pixels; stores them doubled (16 pixels) in titleE_hi / titleE_lo.
doubleBits:
        push bc
        push de
        ld c,a
        ld b,#8
1$:     sla c                   ; next pixel into the carry
        rl e
        rl d
        ld a,e
        rra                     ; the same pixel into the carry again
        rl e
        rl d
        dec b
        jr nz,1$
        ld a,d
        ld (titleE_hi),a
        ld a,e
        ld (titleE_lo),a
        pop de
        pop bc
        ret

titleText:
        .asciz "PELMORA"

; Lays out the background map: borders, title, text lines and the dot field.
drawBackground:
        ; Border rows 0-1 and 15-17 (rows 16-17 show at the bottom when the background bobs).
        ld hl,#BG_MAP
        ld b,#32 * 2
        call fillBorder
        ld hl,#BG_MAP + 32 * 15
        ld b,#32 * 3
        call fillBorder

        ; Title: rows 3-4, columns 3-16.
        ld hl,#BG_MAP + 32 * 3 + 3
        ld a,#TITLE_TILES
        ld b,#7
1$:     ld (hl+),a              ; top-left
        inc a
        ld (hl-),a              ; top-right
        inc a
        push hl
        ld de,#32
        add hl,de
        ld (hl+),a              ; bottom-left
        inc a
        ld (hl),a               ; bottom-right
        inc a
        pop hl
        inc hl
        inc hl
        dec b
        jr nz,1$

        ; Text lines.
        ld hl,#subtitleText
        ld de,#BG_MAP + 32 * 6 + 2
        ld c,#FONT_BLACK
        call drawText
        ld hl,#bank2Text
        ld de,#BG_MAP + 32 * 12 + 3
        ld c,#FONT_DARK
        call drawText
        ld hl,#bank3Text
        ld de,#BG_MAP + 32 * 13 + 3
        ld c,#FONT_DARK
        call drawText

        ; Dots on rows 8-11 wherever (column + 3 x row) is a multiple of 8.
        ld hl,#BG_MAP + 32 * 8
        ld c,#8
2$:     ld b,#0
3$:     ld a,c
        add a,a
        add a,c
        add a,b
        and #7
        jr nz,4$
        ld (hl),#TILE_DOT
4$:     inc hl
        inc b
        ld a,b
        cp #32
        jr nz,3$
        inc c
        ld a,c
        cp #12
        jr nz,2$
        ret

fillBorder:
        ld a,#TILE_BORDER
1$:     ld (hl+),a
        dec b
        jr nz,1$
        ret

; hl = zero-terminated text, de = map address, c = tile offset of the colouring.
drawText:
        ld a,(hl+)
        or a
        ret z
        add a,c
        ld (de),a
        inc de
        jr drawText

subtitleText:
        .asciz "DMG EMULATOR DEMO"
bank2Text:
        .asciz "ART FROM BANK 2"
bank3Text:
        .asciz "CODE IN BANK 3"

; Writes the status bar into the window map: the button labels, the seconds and PAUSED.
drawStatus:
        ld hl,#buttonLabels
1$:     ld a,(hl+)              ; column, or 0xFF at the end
        cp #0xFF
        jr z,3$
        ld e,a
        ld d,#>WINDOW_MAP
        ld a,(hl+)              ; the button's bit
        ld b,a
        ld a,(padButtons)
        and b
        ld c,#FONT_DARK         ; released
        jr z,2$
        ld c,#FONT_INVERT       ; held
2$:     call drawText
        jr 1$
3$:
        ld hl,#timeText
        ld de,#WINDOW_MAP + 32 + 1
        ld c,#FONT_BLACK
        call drawText
        ld hl,#WINDOW_MAP + 32 + 6
        ld a,(secondsBcd + 1)
        call drawBcd
        ld a,(secondsBcd)
        call drawBcd

        ld hl,#pausedText
        ld a,(paused)
        or a
        jr nz,4$
        ld hl,#blankText
4$:     ld de,#WINDOW_MAP + 32 + 13
        ld c,#FONT_DARK
        jp drawText

; a = two BCD digits, written at hl and hl + 1; hl ends two on.
drawBcd:
        ld b,a
        swap a
        and #0x0F
        add a,#'0
        ld (hl+),a
        ld a,b
        and #0x0F
        add a,#'0
        ld (hl+),a
        ret

; Column within window row 0, the button's bit in padButtons, the label.
buttonLabels:
        .db 0, PAD_A
        .asciz " A "
        .db 3, PAD_B
        .asciz " B "
        .db 6, PAD_SELECT
        .asciz " SELECT "
        .db 14, PAD_START
        .asciz " START"
        .db 0xFF

timeText:
        .asciz "TIME"
pausedText:
        .asciz "PAUSED"
blankText:
        .asciz "      "

; Every fourth frame the border bricks slide one pixel to the right.
animateBorder:
        ld a,(frameCount)
        and #3
        ret nz
        ld hl,#0x8000 + 16 * TILE_BORDER
        ld b,#16
1$:     rrc (hl)
        inc hl
        dec b
        jr nz,1$
        ret

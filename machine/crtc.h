// 6845 CRTC and video timing: character, scan-line and row counters, HSYNC and VSYNC, display
// enable, the Gate Array's 52-line interrupt, and the race-the-beam placement of the picture on
// the host surface. One step is one CRTC character time: one microsecond, 4 T-states.
//
//   R0  horizontal total - 1       R6  vertical displayed (rows)     R12 start address high
//   R1  horizontal displayed       R7  VSYNC position (row)          R13 start address low
//   R2  HSYNC position             R8  display enable skew (5-4)     R14 cursor high
//   R3  VSYNC height 7-4, HSYNC    R9  maximum raster address        R15 cursor low
//       width 3-0                  R10 cursor start                  R16 light pen high (read)
//   R4  vertical total - 1 (rows)  R11 cursor end                    R17 light pen low (read)
//   R5  vertical total adjust      (R8 bits 1-0: interlace)
#pragma once

#include <cstdint>
#include <cstring>

// crtc_flags bits.
constexpr uint32_t CRTC_VSYNC = 0x01;             // VSYNC active
constexpr uint32_t CRTC_HSYNC = 0x02;             // HSYNC active
constexpr uint32_t CRTC_H_DISPLAY = 0x04;         // horizontal display enable
constexpr uint32_t CRTC_V_DISPLAY = 0x08;         // vertical display enable
constexpr uint32_t CRTC_H_TOTAL = 0x10;           // R0 reached: a new scan line starts next character
constexpr uint32_t CRTC_V_TOTAL = 0x20;           // R4 reached on the last raster: the frame ends
constexpr uint32_t CRTC_LAST_RASTER = 0x40;       // R9 reached: a new character row starts next line
constexpr uint32_t CRTC_VSYNC_DONE = 0x100;       // VSYNC already produced in this frame
constexpr uint32_t CRTC_VSYNC_HALF = 0x200;       // interlace, odd field: a VSYNC edge (its start,
                                                  // or its end while it runs) waits for mid-line

constexpr int CRTC_REGISTER_COUNT = 18;           // R0..R17; R16 and R17 (light pen) are read only

// ---- The CRTC types ----
// CPCs were built with five different CRTCs. They agree on the registers' meaning but not on
// what reads back, on the sync widths, on when a new value takes effect and on what a register
// set below its running counter does - differences that split-screen, scrolling and detection
// programs rely on. Each chip's behaviour is one row of CRTC_TYPES (machine/crtc.cpp), taken at
// the machine reset from machine_config.crtc_type.
constexpr int CRTC_TYPE_COUNT = 5;
inline constexpr const char* CRTC_CHIP_NAMES[CRTC_TYPE_COUNT] = {
    "HD6845S/UM6845", "UM6845R", "MC6845", "AMS40489 (ASIC)", "AMS40226 (pre-ASIC)",
};

// What the register read port (&BFxx) answers.
enum class CrtcRegisterReads : uint8_t {
    r12_to_r17,      // R12-R17 read back, every other number 0
    r14_to_r17,      // only R14-R17 (cursor, light pen) read back, every other number 0
    low_three_bits,  // only the number's bits 2-0 count: 0 R16, 1 R17, 2 status 1 (bit 5: the
                     // last line of VSYNC), 3 status 2 (read as 0 here), 4-7 R12-R15 (so every
                     // number reads something)
};
// What the status port (&BExx) answers.
enum class CrtcStatusPort : uint8_t {
    none,    // nothing drives the bus: &FF
    border,  // a status register: bit 5 set while the vertical border runs (R6 reached)
    mirror,  // the same as the register read port
};
// What R8 bits 1-0 give (x0: no interlace on every chip). Interlace sync (01): the frames come
// as even and odd fields in turn, and in the odd field VSYNC starts and ends half a scan line
// later, so that a monitor draws its lines between the even field's. Interlace sync and video
// (11): the same, and the raster address counts in twos - the even field shows rasters 0, 2, 4,
// ..., the odd field 1, 3, 5, ... - the row ending where the raster, its lowest bit left out,
// reaches R9 (R9 = 6 or 7: rows of 8 rasters, 4 in each field).
enum class CrtcInterlace : uint8_t {
    sync_and_video,  // 01 interlace sync, 11 interlace sync and video
    sync_only,       // 01 and 11 interlace sync, the rasters counted one by one
};
// When the vertical display enable is decided.
enum class CrtcR6Rule : uint8_t {
    reached,  // it ends on the line where the row counter equals R6 and stays off to the frame end
    follows,  // it is on while the row counter is below R6, line by line and at an R6 write: R6
              // lowered below the row in progress gives border at once, raised again the picture
};

struct CrtcTypeRules {
    CrtcRegisterReads reads;    // &BFxx
    CrtcStatusPort status;      // &BExx
    uint8_t r31_read;           // what R31 reads where the number is fully decoded
    bool vsync_programmable;    // R3 bits 7-4 give the VSYNC height (0: 16); otherwise 16 lines
    uint8_t hsync_width_zero;   // what R3 bits 3-0 = 0 give: 0 no HSYNC at all, or 16 characters
    bool display_skew;          // R8 bits 5-4 delay the display enable (3: display off); else ignored
    CrtcInterlace interlace;    // R8 bits 1-0
    CrtcR6Rule r6;
    bool start_address_in_first_row;  // R12/R13 are taken at every line of the frame's first row,
                                      // not only at the frame start
    bool r9_r4_at_line_end;     // R9 and R4 are compared as a line ends (a write during the line
                                // counts at once), not latched where it starts
    bool overflow_ends;         // R0 or R9 set at or below its running counter ends the line or
                                // the row at once; otherwise the counter runs on to 255 / 31 and
                                // wraps before it can match again
    uint8_t r0_minimum;         // the smallest horizontal total the chip runs (a lower R0 acts as it)
    bool one_line_frames;       // R9 = R4 = 0: every line is a frame of its own with the start
                                // address taken anew (line-to-line splits); otherwise the rows go
                                // on from the address where the line ended
    bool adjust_follows_r5;     // an R5 write during the vertical adjust moves its end; otherwise
                                // the adjust runs the lines R5 held when it began
    // Beside the CRTC: the type 3 is the CRTC inside the Plus's ASIC, which holds the PPI as well,
    // and its PPI keeps its output latches through a mode set (the 8255 clears them) - the
    // difference programs tell types 3 and 4 apart by.
    bool asic_ppi;
};
extern const CrtcTypeRules CRTC_TYPES[CRTC_TYPE_COUNT];

// CrtcState::line_rules: the type's rules a new scan line follows, taken from its row at the
// reset (none: the rules of type 0, the common case, on the line's short path).
constexpr uint8_t CRTC_LINE_END_DECIDES = 0x01;    // r9_r4_at_line_end
constexpr uint8_t CRTC_LINE_R6_FOLLOWS = 0x02;     // r6 == CrtcR6Rule::follows
constexpr uint8_t CRTC_LINE_FIRST_ROW_START = 0x04;  // start_address_in_first_row
constexpr uint8_t CRTC_LINE_INTERLACE_VIDEO = 0x08;  // R8 bits 1-0 = 11 on a chip that has it: set
                                                     // and cleared by R8 writes

struct CrtcState {
    uint32_t crtc_flags;         // CRTC_... bits above
    uint32_t start_address;      // doubled MA from R12/R13 (doubled_ma)
    uint32_t row_address;        // doubled MA of the first character of the current row
    uint8_t char_count;          // horizontal character counter (against R0, R1, R2)
    uint8_t row_count;           // character-row counter, 7 bits (against R4, R6, R7)
    uint8_t raster8;             // scan line within the row, times 8
    uint8_t hsync_width;         // R3 bits 3-0
    uint8_t hsync_width_line;    // hsync_width latched at each scan-line start
    uint8_t hsync_count;         // HSYNC characters still to run
    uint8_t vsync_height;        // R3 bits 7-4, 0 meaning 16
    uint8_t vsync_count;         // VSYNC lines done
    uint8_t vertical_adjust;     // R5 bits 4-0
    uint8_t vertical_adjust_count;  // adjust lines still to run
    uint8_t skew;                // display-enable skew countdown from R8 bits 5-4 (3 = 255: never display)
    uint8_t max_raster8;         // R9 x 8, 8 bits
    uint8_t row_chars;           // char_count at which R1 matched on the last line
    uint8_t selected_register;   // last value written to the select port (all 8 bits)
    uint8_t type;                // 0..4: the row of CRTC_TYPES this CRTC follows
    uint8_t line_rules;          // CRTC_LINE_... bits: what of its row a new scan line needs
    uint8_t horizontal_total;    // R0 held to the type's minimum: the count that ends a line
    uint8_t interlace;           // R8 bits 1-0 as the chip takes them: 0 none, 1 sync, 3 sync and video
    uint8_t odd_field;           // interlace: 1 while the odd field runs (it changes at each frame start)
    uint8_t raster_step8;        // what a scan line adds to raster8: 8, or 16 in interlace video
    uint8_t first_raster8;       // raster8 of a row's first line: 0, or 8 in the odd field of
                                 // interlace video
    uint8_t vsync_half_line;     // the odd field's VSYNC: its edges come at mid-line
    uint8_t registers[CRTC_REGISTER_COUNT];
};

// ---- The screen address ----
// The Gate Array reads a character's two bytes at the RAM address that the CRTC's memory address
// (MA) and raster address (RA) make: MA13-12 choose the 16 KB page (address bits 15-14), RA2-0 the
// 2 KB block of the raster line (bits 13-11), MA9-0 the byte pair (bits 10-1), and bit 0 the first
// or second byte. MA11-10 reach no address line.
//
// The video timing keeps MA doubled, as the address of the character's first byte before the
// raster line goes in (start_address, row_address + 2 per character): MA13-12 in bits 15-14,
// MA11-0 in bits 12-1. Bit 13 then catches the carry out of MA11, which the CRTC passes on into
// MA12.
constexpr int MA_PAGE_SHIFT = 14;               // MA13-12 to address bits 15-14
constexpr int MA_WORD_SHIFT = 1;                // MA11-0 to bits 12-1
constexpr uint32_t MA_CARRY_BIT = 0x2000;       // the carry out of MA11 in the doubled MA
constexpr uint32_t MA_PAGE_STEP = 0x4000;       // one step of MA12 in the doubled MA
constexpr uint32_t SCREEN_MA_BITS = 0xC7FF;     // what MA gives the RAM address: page and byte pair
constexpr uint32_t SCREEN_BLOCK_BYTES = 0x800;  // the 2 KB block of one raster line
constexpr int SCREEN_RASTER_SHIFT = 11;         // RA2-0 to address bits 13-11

// The doubled MA of R12 and R13: R12 bits 5-4 are MA13-12, bits 3-0 MA11-8; R13 is MA7-0.
constexpr uint32_t doubled_ma(uint8_t r12, uint8_t r13) {
    return (uint32_t(r12 & 0x30) << (MA_PAGE_SHIFT - 4)) | (uint32_t(r12 & 0x0F) << (8 + MA_WORD_SHIFT)) |
           (uint32_t(r13) << MA_WORD_SHIFT);
}

// The RAM address of a character's first byte from its doubled MA and the raster line (`raster8`
// is RA x 8, as CrtcState keeps it).
constexpr uint32_t screen_ram_address(uint32_t doubled, uint32_t raster8) {
    uint32_t address = doubled & 0xFFFF;
    if (address & MA_CARRY_BIT) address = (address + MA_PAGE_STEP) & 0xFFFF;
    return (address & SCREEN_MA_BITS) | (((raster8 >> 3) & 7) << SCREEN_RASTER_SHIFT);
}

// The byte pairs left in the 2 KB block from a doubled MA on, this character's included.
constexpr uint32_t chars_left_in_block(uint32_t doubled) {
    return (SCREEN_BLOCK_BYTES - (doubled & (SCREEN_BLOCK_BYTES - 1))) / 2;
}

struct VideoTimingState {
    int32_t line_start_delay;          // from R3: width - 2 for widths 2..6, otherwise 4
    int32_t line_start_delay_latched;  // line_start_delay latched at each scan-line start
    int32_t line_start_countdown;      // running countdown inside HSYNC
    int32_t hsync_phase;               // characters since HSYNC start: 0, 1, 2 (held), then 3, 4, ...
    int32_t frame_end_delay;           // HSYNC ends to count, after vsync_delay, before the frame end
    int32_t vsync_delay;               // HSYNC ends to wait after VSYNC start before frame_end_delay counts
    int32_t hsync_total;               // HSYNC ends since the machine reset (a snapshot may set it)
    int32_t min_hsync_total;           // a frame end needs hsync_total above this
    int32_t chars_since_line_start;    // character times since the last host line start
    int32_t draw_chars_left;           // characters still to draw on the current line
    int32_t first_char;                // chars_since_line_start at which a line's drawing is armed
    int32_t chars_per_line;            // characters drawn per line (40 x 8 = 320 host pixels)
    int32_t draw_lines_left;           // lines still to draw in this frame
    int32_t first_line;                // render_target.line_counter that arms the frame's drawing
    int32_t line_count;                // lines drawn per frame (120 per half in render mode 0)
    uint32_t us_since_frame_end;       // character times since the last frame end (the fallback
                                       // frame end of a CRTC programmed without sync)
};

// A plain picture the host hands the beam to draw into: 16-bit pixels of the host's format (the
// values of set_hardware_colours), rows `pitch` bytes apart, a multiple of 4.
struct PixelBuffer {
    uint8_t* pixels;   // the first row (none: nothing is drawn)
    int32_t pitch;     // bytes from one row to the next
    int32_t rows;      // rows the picture has
};

// Where the beam draws on the host: 16-bit pixels written as 32-bit words of two pixels, the left
// one in the low half. Each character is 4 words = 8 pixels.
struct RenderTarget {
    PixelBuffer buffer;          // the picture drawn into
    int32_t origin_offset;       // byte offset of the drawing origin in the picture
    int32_t line_stride_words;   // pitch / 4
    uint32_t* line_pointer;      // start of the current host line
    uint32_t* lower_bound;       // the picture's first pixel
    uint32_t* upper_bound;       // the end of the picture's 240th row
    int32_t x_words;             // words already drawn on the current line
    int32_t line_counter;        // host lines started since the last frame end
};

constexpr int RENDER_ROWS = 240;       // host rows a frame may cover (upper_bound), lines drawn per frame
constexpr int DRAW_FIRST_LINE = 47;    // line_counter that arms the frame's drawing
constexpr int DRAW_FIRST_CHAR = 11;    // chars_since_line_start that arms a line's drawing
constexpr int DRAW_CHARS_PER_LINE = 40;

extern CrtcState crtc;
extern VideoTimingState video_timing;
extern RenderTarget render_target;

// The frame ends as the video timing marks them. Nothing of the host's frame-end work (controls,
// menus, presentation, snapshot loads, resets) runs inside an instruction: the mark asks the
// processor loop to return once the instruction is complete, and the program's frame loop does
// that work between two instructions. At the mark the beam goes back to the top of the picture
// (the monitor's vertical flyback): the render target is rewound.
struct FrameEndMark {
    uint32_t count;         // frame ends since start-up (not touched by a reset)
    uint64_t at_tstates;    // z80.accounted_tstates of the processor step in which the latest came
    int32_t chars_after;    // character times of that step still run after it
    int32_t hsync_total;    // video_timing.hsync_total at the latest
    // Not part of a mark: character times of the running step still to come after the one
    // being stepped, which a mark made then keeps as chars_after.
    int32_t step_chars_after;
};
extern FrameEndMark frame_end;

// Machine reset: the register table 63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0, 0, 0
// with the values derived from it, flags 0x0C, counters 0, start and row address 0xC000, and the
// type machine_config.crtc_type names (0 where it names none).
void crtc_reset();
// Machine reset of the timing: all 0, then the line start delay 4, min_hsync_total 240,
// first_line 47, line_count 240; first_char and chars_per_line (the host's window) stay as they
// are, 11 and 40 before the host has set them. The beam draws nothing more
// until the next frame end, where the host picture starts over.
void video_timing_reset();

// The register write port (0xBDxx): stores the value in the selected register when it is below
// 16 and applies its side effect (R0-R9, R12, R13) as the CRTC type has it.
void crtc_write_selected(uint8_t value);
// The register read port (0xBFxx), as the CRTC type answers it (CrtcRegisterReads).
uint8_t crtc_read_selected();
// The status port (0xBExx), as the CRTC type answers it (CrtcStatusPort).
uint8_t crtc_read_status();
// A read of the CRTC's ports, by the port's function bits (address bits 9-8): 3 the register
// read port, 2 the status port; the select and write ports drive nothing and read &FF.
uint8_t crtc_read_port(uint8_t function);

// Advances by `characters` character times (the body runs at least once). Inline, in
// machine/crtc_beam_runs.h: most calls only pass part of a planned beam run.
inline void video_step(int characters);
// The same without a planned run: the one-character step (machine/crtc_step.h) wherever a
// character has something to do, the characters between two horizontal matches in one go; it
// plans the next run at its end.
void video_step_full(int characters);

// Points the target at a picture's pixels + `origin_offset` with the bounds of its first 240 rows
// (nothing is drawn while it has no pixels).
void render_target_attach(const PixelBuffer& buffer, int32_t origin_offset);
// Rewinds for the next frame: line pointer to the origin, bounds from the picture.
void render_target_rewind();

// The beam runs: video_step's definition and the fast path it takes.
#include "machine/crtc_beam_runs.h"

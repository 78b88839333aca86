#include "app/headless.h"

#include "base/safe_file.h"
#include "session/rewind.h"
#include "session/session.h"
#include "host/audio.h"
#include "session/controls.h"
#include "machine/cpc_keys.h"
#include "host/display.h"
#include "app/frame_loop.h"
#include "host/png_image.h"
#include "session/settings.h"
#include "app/program.h"
#include "machine/psg.h"
#include "machine/z80.h"
#include "session/file_loading.h"

#include <SDL.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef HANDCPC_RUN_DIR
#define HANDCPC_RUN_DIR "."
#endif

namespace {

// The running headless start.
struct HeadlessRun {
    HeadlessOptions options;  // its options, paths made absolute
    int frames_run;           // frame ends seen since headless_start
    bool ended;               // the program asked to end (a quit): no frame runs any more
};

HeadlessRun run = {{}, 0, false};

// ---- Option parsing: one row per option. ----

bool parse_int(const char* text, int& value) {
    char* end = nullptr;
    errno = 0;
    long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || parsed < 0 || parsed > 100000000) return false;
    value = static_cast<int>(parsed);
    return true;
}

// "FRAME:REST": the frame number and what follows the first colon.
bool split_frame(const char* text, int& frame, std::string& rest) {
    const char* colon = std::strchr(text, ':');
    if (!colon) return false;
    std::string number(text, colon);
    if (!parse_int(number.c_str(), frame)) return false;
    rest = colon + 1;
    return true;
}

// The auto-typer's text with "\n" written as two characters on the command line.
std::string unescape_text(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            i++;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool set_frames(HeadlessOptions& o, const char* v) { return parse_int(v, o.frames); }
bool set_dir(HeadlessOptions& o, const char* v) { o.dir = v; return true; }
bool set_roms(HeadlessOptions& o, const char* v) { o.roms = v; return true; }
bool set_screenshot(HeadlessOptions& o, const char* v) { o.screenshot = v; return true; }
bool set_wav(HeadlessOptions& o, const char* v) { o.wav = v; return true; }
bool set_disk(HeadlessOptions& o, const char* v) { o.disk = v; return true; }
bool set_disk_b(HeadlessOptions& o, const char* v) { o.disk_b = v; return true; }
bool set_load(HeadlessOptions& o, const char* v) { o.load = v; return true; }
bool set_tape(HeadlessOptions& o, const char* v) { o.tape = v; return true; }
bool set_no_limit(HeadlessOptions& o, const char*) { o.no_limit = true; return true; }
bool set_menu_shot(HeadlessOptions& o, const char* v) { o.menu_shot = v; return true; }

bool add_buttons(HeadlessOptions& o, const char* v) {
    ButtonList list;
    if (!parse_button_list(v, list)) return false;
    o.buttons.push_back(list);
    return true;
}

bool add_type(HeadlessOptions& o, const char* v) {
    ScheduledText entry;
    std::string text;
    if (!split_frame(v, entry.frame, text)) return false;
    entry.text = unescape_text(text);
    o.type.push_back(entry);
    return true;
}

bool add_press(HeadlessOptions& o, const char* v) {
    ScheduledPress entry{0, "", 1};
    std::string rest;
    if (!split_frame(v, entry.frame, rest) || rest.empty()) return false;
    size_t colon = rest.find(':');
    entry.button = rest.substr(0, colon);
    if (colon != std::string::npos && !parse_int(rest.c_str() + colon + 1, entry.frames)) return false;
    // Only the buttons the console has can be pressed (JOY_FIRE has no key of its own), and the
    // chords of rewinding and fast-forwarding.
    if ((headless_chord(entry.button.c_str()) == 0 && keycode_for_button(button_by_name(entry.button.c_str())) == 0) ||
        entry.frames < 1)
        return false;
    o.press.push_back(entry);
    return true;
}

struct OptionRow {
    const char* name;
    bool takes_value;
    bool (*apply)(HeadlessOptions&, const char*);
    const char* help;
};

constexpr OptionRow OPTION_ROWS[] = {
    {"--dir", true, set_dir, "DIR        run directory (default: the staged one beside the runner)"},
    {"--roms", true, set_roms, "DIR       copy the ROM files in DIR into the run directory's rom/"},
    {"--frames", true, set_frames, "N       emulated frames to run (default 300)"},
    {"--no-limit", false, set_no_limit, "      speed limiter off for this run"},
    {"--screenshot", true, set_screenshot, "F.png write the display after the last frame"},
    {"--type", true, add_type, "FRAME:TEXT  type TEXT from FRAME on (\\n = ENTER)"},
    {"--press", true, add_press, "FRAME:BUTTON[:FRAMES]  hold a console button, or rewind / fast-forward"},
    {"--wav", true, set_wav, "FILE.wav   write the produced sound"},
    {"--disk", true, set_disk, "FILE      insert a disk image into drive A"},
    {"--disk-b", true, set_disk_b, "FILE    insert a disk image into drive B"},
    {"--load", true, set_load, "FILE      load FILE as the snapshot requester would (disks into A, tapes into the deck)"},
    {"--tape", true, set_tape, "FILE      put a tape image (CDT, TZX, CSW, WAV, or a ZIP of one) into the deck"},
    {"--buttons", true, add_buttons, "FRAME:LIST  press buttons in turn from FRAME on (B,DOWN,RIGHT+B)"},
    {"--menu-shot", true, set_menu_shot, "F.png  write the menu that waits after the last button, then leave it"},
};

void print_usage() {
    std::fprintf(stderr, "usage: handcpc-run [options]\n");
    for (const OptionRow& row : OPTION_ROWS) std::fprintf(stderr, "  %s %s\n", row.name, row.help);
}

// ---- The run directory. ----

bool has_rom_extension(const char* name) {
    size_t len = std::strlen(name);
    return len > 4 && strcasecmp(name + len - 4, ".rom") == 0;
}

bool copy_file(const std::string& from, const std::string& to) {
    FILE* in = safe_file_open_binary(from.c_str());
    if (!in) return false;
    FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    char buffer[16384];
    bool ok = true;
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        if (std::fwrite(buffer, 1, got, out) != got) {
            ok = false;
            break;
        }
    }
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    if (std::fclose(out) != 0) ok = false;
    return ok;
}

// The system and expansion ROM files of `from` go into DIR/rom, replacing files of the same name.
bool copy_roms(const std::string& from, const std::string& dir, std::string& error) {
    DIR* listing = opendir(from.c_str());
    if (!listing) {
        error = "cannot read the ROM folder " + from;
        return false;
    }
    std::string rom_dir = dir + "/rom";
    bool ok = true;
    while (dirent* entry = readdir(listing)) {
        if (!has_rom_extension(entry->d_name)) continue;
        std::string source = from + "/" + entry->d_name;
        struct stat st;
        if (stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!copy_file(source, rom_dir + "/" + entry->d_name)) {
            error = "cannot copy " + source + " into " + rom_dir;
            ok = false;
            break;
        }
    }
    closedir(listing);
    return ok;
}

// ---- Per-frame actions. ----

void apply_profile_overrides() {
    if (run.options.no_limit) settings.cpc_speed_limiter = 0;
}

// The CPC's own time in milliseconds, from the T-states the processor has accounted.
// A menu stands the machine still: the time it waits for the player is added on.
uint32_t emulated_milliseconds() { return uint32_t(z80.accounted_tstates / 4000) + script_waited_ms(); }

// Without pacing, a host millisecond holds many emulated frames: the typist's 100 ms key presses
// would last seconds of CPC time and the firmware would repeat every key. An unpaced run keeps
// the host-side timers (typing, auto-fire, key repeat) on the CPC's clock instead, which also makes
// the run the same on every host. A paced run stays on the host's clock: its busy wait needs a
// clock that moves while the machine stands still.
void use_emulated_clock_when_unpaced() {
    if (run.options.no_limit && pacer.tick_source == SDL_GetTicks) pacer.tick_source = emulated_milliseconds;
}

void restore_host_clock() {
    if (pacer.tick_source == emulated_milliseconds) pacer.tick_source = SDL_GetTicks;
}

// The file requester's kinds: what a chosen file is loaded as.
constexpr int REQUEST_SNAPSHOT = 1;
constexpr int REQUEST_DISK = 2;
constexpr int REQUEST_TAPE = 8;

// Actions that need the started machine: media to insert, sound capture to open. 0, or the
// status to end with when a file could not be loaded: the loader's result code.
int apply_start_actions() {
    const struct {
        const std::string& path;
        int kind;
        char drive;
    } loads[] = {{run.options.disk, REQUEST_DISK, 'A'}, {run.options.disk_b, REQUEST_DISK, 'B'}, {run.options.load, REQUEST_SNAPSHOT, 'A'},
                 {run.options.tape, REQUEST_TAPE, 'A'}};
    for (const auto& entry : loads) {
        if (entry.path.empty()) continue;
        // load_file has said on standard error what failed, in words.
        if (load_file(entry.path.c_str(), entry.kind, entry.drive) != 1)
            return session.last_load_result != 0 ? session.last_load_result : 1;
    }
    if (!run.options.wav.empty()) audio_capture_start();
    return 0;
}

// Runs at every frame end, before the controls are polled, so that events queued here are seen
// by this frame's poll.
void headless_frame() {
    int frame = run.frames_run++;
    if (script_running()) script_frame_end(run.frames_run);
    for (const ScheduledText& entry : run.options.type) {
        if (entry.frame == frame) start_auto_type(entry.text.c_str(), 1);
    }
    for (const ScheduledPress& entry : run.options.press) {
        if (ButtonMask chord = headless_chord(entry.button.c_str()); chord != 0) {
            if (entry.frame == frame) push_chord_events(chord, true);
            if (entry.frame + entry.frames == frame) push_chord_events(chord, false);
            continue;
        }
        int button = button_by_name(entry.button.c_str());
        if (entry.frame == frame) push_button_event(button, true);
        if (entry.frame + entry.frames == frame) push_button_event(button, false);
    }
}

// False when a requested output file could not be written.
bool finish_actions() {
    bool ok = true;
    if (!run.options.wav.empty()) {
        audio_capture_stop();
        const std::vector<int16_t>& samples = audio_captured_samples();
        if (!write_wav_file(run.options.wav.c_str(), samples.data(), samples.size() / 2, psg_output_rate())) {
            std::fprintf(stderr, "cannot write %s\n", run.options.wav.c_str());
            ok = false;
        }
    }
    if (!run.options.screenshot.empty() && !save_display_png(run.options.screenshot.c_str())) {
        std::fprintf(stderr, "cannot write %s\n", run.options.screenshot.c_str());
        ok = false;
    }
    return ok;
}

// Paths on the command line are meant from where the runner was started, not from the run
// directory it works in.
void make_absolute(std::string& path, const std::string& cwd) {
    if (!path.empty() && path[0] != '/') path = cwd + "/" + path;
}

double seconds_now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

bool parse_headless_options(int argc, char** argv, HeadlessOptions& options, std::string& error) {
    for (int i = 1; i < argc; i++) {
        const OptionRow* row = nullptr;
        for (const OptionRow& candidate : OPTION_ROWS) {
            if (std::strcmp(argv[i], candidate.name) == 0) row = &candidate;
        }
        if (!row) {
            error = std::string("unknown option ") + argv[i];
            return false;
        }
        const char* value = nullptr;
        if (row->takes_value) {
            if (i + 1 >= argc) {
                error = std::string(row->name) + " needs a value";
                return false;
            }
            value = argv[++i];
        }
        if (!row->apply(options, value)) {
            error = std::string("bad value for ") + row->name + ": " + (value ? value : "");
            return false;
        }
    }
    return true;
}

int headless_start(const HeadlessOptions& options) {
    // The caller may have chosen real drivers (a desktop window); otherwise nothing is shown or heard.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    run.options = options;
    if (run.options.dir.empty()) run.options.dir = HANDCPC_RUN_DIR;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) {
        for (std::string* path : {&run.options.dir, &run.options.roms, &run.options.screenshot, &run.options.wav, &run.options.disk,
                                  &run.options.disk_b, &run.options.load, &run.options.tape, &run.options.menu_shot})
            make_absolute(*path, cwd);
    }
    if (!run.options.roms.empty()) {
        std::string error;
        if (!copy_roms(run.options.roms, run.options.dir, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    if (chdir(run.options.dir.c_str()) != 0) {
        std::fprintf(stderr, "cannot enter the run directory %s\n", run.options.dir.c_str());
        return 1;
    }
    run.frames_run = 0;
    startup_headless = true;
    // Nobody watches a splash or listens to a settling device in a headless run.
    display.splash_wait_ms = 0;
    audio_output.settle_ms = 0;
    int status = program_start_up(apply_profile_overrides);
    if (status != 0) return status;
    frame_loop.frame_hook = headless_frame;
    run.ended = false;
    // Without a button list nobody would answer the main menu that opens at the first frame end:
    // it is passed at once and the run goes straight to the CPC.
    if (run.options.buttons.empty()) input_state.startup = false;
    use_emulated_clock_when_unpaced();
    if (!run.options.buttons.empty() || run.options.leave_waiting_menus)
        script_start(run.options.buttons, run.options.menu_shot, run.options.no_limit);
    status = apply_start_actions();
    if (status != 0) {
        frame_loop.frame_hook = nullptr;
        script_stop();
        program_shut_down();
        return status;
    }
    return 0;
}

bool headless_run_frames(int n) {
    const int last = run.frames_run + n;
    while (!run.ended && run.frames_run < last) run.ended = !program_step();
    return !run.ended;
}

bool headless_ended() { return run.ended; }

int headless_frame_count() { return run.frames_run; }

bool headless_stop() {
    bool ok = finish_actions();
    if (!run.options.menu_shot.empty() && (!script_menu_shot_written() || script_menu_shot_failed())) {
        if (!script_menu_shot_written())
            std::fprintf(stderr, "no menu waited for a button after the last one: %s not written\n",
                         run.options.menu_shot.c_str());
        ok = false;
    }
    script_stop();
    frame_loop.frame_hook = nullptr;
    restore_host_clock();
    // What the CPC saved on a disk and could not be written is lost: the run failed.
    if (!program_shut_down()) ok = false;
    return ok;
}

int headless_end() {
    bool stopped = headless_stop();
    finish_program();
    return stopped ? 0 : 1;
}

int headless_main(int argc, char** argv) {
    HeadlessOptions options;
    std::string error;
    if (!parse_headless_options(argc, argv, options, error)) {
        std::fprintf(stderr, "handcpc-run: %s\n", error.c_str());
        print_usage();
        return 2;
    }
    options.leave_waiting_menus = true;
    int status = headless_start(options);
    if (status != 0) return status;
    double running = seconds_now();
    uint64_t tstates_before = z80.accounted_tstates;
    headless_run_frames(options.frames);
    double host_s = seconds_now() - running;
    // The Z80's 4 MHz clock: every accounted T-state is a quarter microsecond of CPC time.
    double emulated_s = static_cast<double>(z80.accounted_tstates - tstates_before) / 4e6;
    // A quit (Exit, a closed window, a signal) may have ended the run before its last frame.
    int frames_run = headless_frame_count();
    // What the rewind history holds at the end, and the memory it takes for that.
    const double rewind_s = rewind_seconds_held();
    const size_t rewind_kb = rewind_bytes_used() / 1024;
    if (headless_end() != 0) return 1;
    std::printf("frames=%d emulated_s=%.3f host_s=%.3f speed=%.2f rewind_s=%.1f rewind_kb=%zu\n", frames_run,
                emulated_s, host_s, host_s > 0 ? emulated_s / host_s : 0.0, rewind_s, rewind_kb);
    std::fflush(stdout);
    return 0;
}

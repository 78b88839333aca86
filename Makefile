# The two commands of the README, and the steps behind them.
#   make run   - install what is missing, build, stage the run directory, start the emulator
#   make test  - install what is missing, build, run every test
#   make screenshots - the README's pictures, made headless from the project's own demo disk
BUILD      ?= build
TEST_BUILD ?= build-test
FAST_BUILD ?= build-release
CROSS_BUILD ?= build-mipsel
JOBS       ?= $(shell nproc)
CPC_ROM_DIR ?= roms

.PHONY: setup build run test test-sanitized test-exercisers test-cross screenshots clean

setup:
	bash scripts/setup

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	bash scripts/stage_roms "$(CPC_ROM_DIR)" "$(BUILD)/run/rom"
	cd $(BUILD)/run && ./handcpc

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, then the Z80 exercisers,
# which run billions of instructions, in an optimised build.
test: setup test-sanitized test-exercisers

# Tests that follow a sound device or an X server in real time run on their own after the rest:
# beside a full machine's worth of sanitized tests they would measure the load, not the program.
# A busy host can still make one miss its timing: such a test passes when one of three runs does
# (a fault fails all three).
REALTIME_TESTS = ^(SoundSeams|SoundClockWithSkipping|DeviceRates/SoundClock|DiskDriver/SoundThroughSdl)\.|^HeadlessRun\.APcKeyboard

test-sanitized:
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DHANDCPC_SANITIZE=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
	  ctest --output-on-failure -j $(JOBS) -E '^Exerciser\.|$(REALTIME_TESTS)'
	cd $(TEST_BUILD) && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
	  ctest --output-on-failure -j 1 -R '$(REALTIME_TESTS)' --repeat until-pass:3

test-exercisers:
	cmake -S . -B $(FAST_BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(FAST_BUILD) -j $(JOBS)
	cd $(FAST_BUILD) && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
	  ctest --output-on-failure -j $(JOBS) -R '^Exerciser\.'

# The console's 32-bit MIPS build (needs scripts/setup --cross): the console build, with its
# /dev/mem register windows, and its suite (whose register windows are a file of each test
# process, never the device) run under qemu-mipsel; then the program and the suite of the other
# configuration built for mipsel and run the same way (the register windows there are plain
# memory, as on every desktop build).
# Under the emulator the tests that follow a sound device thread in real time can miss their
# timing on a busy host: they run on their own after the rest, as in the native suite, and a test
# passes when one of three runs does (a fault fails all three).
test-cross:
	cmake -S . -B $(CROSS_BUILD)-console -DCMAKE_TOOLCHAIN_FILE=cmake/mipsel-linux-gnu.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DHANDCPC_CONSOLE=ON -DHANDCPC_TESTS=ON
	cmake --build $(CROSS_BUILD)-console -j $(JOBS)
	cd $(CROSS_BUILD)-console && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
	  ctest --output-on-failure -j $(JOBS) -E '^Exerciser\.|$(REALTIME_TESTS)' --repeat until-pass:3
	cd $(CROSS_BUILD)-console && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
	  ctest --output-on-failure -j 1 -R '$(REALTIME_TESTS)' --repeat until-pass:3
	cmake -S . -B $(CROSS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mipsel-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release
	cmake --build $(CROSS_BUILD) -j $(JOBS)
	cd $(CROSS_BUILD) && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
	  ctest --output-on-failure -j $(JOBS) -E '^Exerciser\.|$(REALTIME_TESTS)' --repeat until-pass:3
	cd $(CROSS_BUILD) && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
	  ctest --output-on-failure -j 1 -R '$(REALTIME_TESTS)' --repeat until-pass:3

# The README's screenshots of the main menu and of the demo disk started from it.
screenshots: build
	bash scripts/readme_screenshots "$(BUILD)" "$(CPC_ROM_DIR)" docs/screenshots

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(FAST_BUILD) $(CROSS_BUILD) $(CROSS_BUILD)-console

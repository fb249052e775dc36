# Everything a person types. Each target installs what is missing first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
# Tests that start threads, as folder:filter (the surface loading thread, the audio thread,
# log lines from other threads); they also run under ThreadSanitizer.
THREAD_TESTS ?= render:*-Font*:FreeType*:GlyphCache*:RenderedFont*:RftTable*:*GlyphBox* sound:SdlAudioThread* script:*Tsan* save:SaveData*
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 15
GAME       ?= games/demo

.PHONY: all setup build run test fuzz bench clean format check-format check-layers tsan save-kill

all: build

setup:
	@bash scripts/setup

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run-demo $(BUILD)/velmora $(GAME)

# The benchmarks are built here too (not run), so a change that breaks one is seen at once.
$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_BENCH=ON \
	  -DCMAKE_CXX_FLAGS="-O1 -g"

test: setup $(ASAN_BUILD)/build.ninja
	@python3 scripts/check-layers
	@bash scripts/check-format
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600
	@$(MAKE) --no-print-directory tsan
	@$(MAKE) --no-print-directory fuzz

# The include layers of src/ (the build checks them too).
check-layers:
	@python3 scripts/check-layers

check-format: setup
	@bash scripts/check-format

# Formats every C++ file of the tree with the committed .clang-format.
format: setup
	@bash scripts/check-format --fix

$(TSAN_BUILD)/build.ninja:
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_TSAN=ON -DVELMORA_BENCH=OFF \
	  -DCMAKE_CXX_FLAGS="-O1 -g"

# The tests that start threads, built and run with ThreadSanitizer.
tsan: setup $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(foreach t,$(THREAD_TESTS),test_$(firstword $(subst :, ,$(t))))
	@cd $(TSAN_BUILD)/tests && for t in $(THREAD_TESTS); do \
	  SDL_AUDIODRIVER=dummy TZ=UTC TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	    ./test_$${t%%:*} --gtest_filter="$${t#*:}" || exit 1; \
	done

$(FUZZ_BUILD)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_FUZZ=ON \
	  -DCMAKE_CXX_FLAGS="-O1 -g"

# A short bounded run of every fuzz target, seeded with the committed corpus.
fuzz: setup $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@bash scripts/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done

# The save kill test with many more trials than make test runs (KILL_TRIALS of them).
KILL_TRIALS ?= 2000
save-kill: setup $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) --target test_save
	VELMORA_KILL_TRIALS=$(KILL_TRIALS) $(ASAN_BUILD)/tests/test_save --gtest_filter='SaveKill.*'

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD)

# Top-level entry points. Every target installs the Debian packages it needs
# first (scripts/install-deps.sh is idempotent), so each works on a fresh
# Debian 12 machine as root.
#
#   make test    normal build + AddressSanitizer/UBSan build + ThreadSanitizer
#                build of the transport tests + 32-bit (i386) build, each with
#                its whole test suite, and the location check
#   make test-location  the sandboxed tests (label "location") built and run
#                from a copy of the checkout under /home and a build tree in
#                "/tmp/dv check" (scripts/location_check.sh)
#   make demo    see docs/DEMO.md
#   make release the installer files that the server hands out, i386 and
#                x86-64, in build/release, and their check (docs/RELEASE.md); make
#                test runs it after the i386 build
#   make test-vm the boot matrix: the release files installed, rebooted and
#                removed in qemu machines, one per init system (tests/vm,
#                docs/VM_TESTS.md); make test runs it after release
#   make fuzz    builds the libFuzzer harnesses (clang, build/fuzz) and runs
#                each for FUZZ_SECONDS (default 180) on its corpus; make test
#                ends with test-fuzz, where every harness runs its kept corpus
#                (the regression inputs) and fuzzes for FUZZ_SMOKE_SECONDS
#                (default 10)
#
# Build trees live under build/ (build/normal, build/asan, build/tsan, build/i386,
# build/fuzz, build/release-i386, build/release-x86_64, build/vm).

JOBS ?= $(shell nproc)
CTEST_JOBS ?= $(JOBS)
CMAKE_COMMON = -DCMAKE_BUILD_TYPE=RelWithDebInfo
SAN_FLAGS = -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
export ASAN_OPTIONS ?= detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS ?= suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS ?= halt_on_error=1:second_deadlock_stack=1

# The message catalogs (po/, docs/TRANSLATIONS.md): make pot extracts the
# English texts, make po-update merges them into every language, make
# po-check checks that each catalog compiles and is complete.
.PHONY: pot po-update po-check
pot:
	bash scripts/po.sh pot
po-update:
	bash scripts/po.sh update
po-check:
	bash scripts/po.sh check
	bash scripts/po.sh extracted

.PHONY: demo all deps build test test-normal test-location test-asan test-tsan test-i386 release test-vm bench clean

all: build

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B build/normal $(CMAKE_COMMON)
	cmake --build build/normal -j $(JOBS)

test-normal: build
	ctest --test-dir build/normal --output-on-failure -j $(CTEST_JOBS)

test-asan: deps
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_FLAGS="$(SAN_FLAGS)" -DCMAKE_CXX_FLAGS="$(SAN_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SAN_FLAGS)"
	cmake --build build/asan -j $(JOBS)
	ctest --test-dir build/asan --output-on-failure -j $(CTEST_JOBS)

# The tests that run in sandboxes hiding /tmp, /home or /root, from a copy of
# the checkout kept in such places (paths with a space): a test that needs
# its checkout where the sandbox hides it fails here. Only their programs are
# built (target location_tests).
LOCATION_DIR ?= /tmp/dv check
test-location: deps
	JOBS=$(JOBS) bash scripts/location_check.sh "$(LOCATION_DIR)"

# ThreadSanitizer: only the programs that exercise threads (label "tsan").
test-tsan: deps
	cmake -S . -B build/tsan $(CMAKE_COMMON) -DDV_GUI=OFF \
	  -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"
	cmake --build build/tsan -j $(JOBS) --target tsan_tests
	ctest --test-dir build/tsan --output-on-failure -j $(CTEST_JOBS) -L tsan

# The product targets 32-bit x86 desktops: the non-graphical code and its
# tests also run as i386 binaries.
test-i386: deps
	cmake -S . -B build/i386 $(CMAKE_COMMON) -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake \
	  -DDV_GUI=OFF -DDV_BUNDLED_GTEST=ON
	cmake --build build/i386 -j $(JOBS)
	ctest --test-dir build/i386 --output-on-failure -j $(CTEST_JOBS)

# The shipped installer files build/release/diroverizo-setup-i386 and
# -x86_64: Release builds linked for shipping (cmake/release.cmake: fully
# static), stripped, then checked by the tests labelled "release" (static,
# stamping, first window under Xvfb, in a minimal root, end to end). The step
# ends with each file's size and the highest GLIBC_ symbol version it asks
# for ("static" when it has no dynamic section); it fails when a file is
# larger than RELEASE_BUDGET (12 MB).
RELEASE_DIR = $(CURDIR)/build/release
RELEASE_BUDGET = 12000000
RELEASE_COMMON = -DCMAKE_BUILD_TYPE=Release -DDV_RELEASE=ON -DDV_RELEASE_DIR=$(RELEASE_DIR)
release: deps
	cmake -S . -B build/release-i386 $(RELEASE_COMMON) \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake -DDV_BUNDLED_GTEST=ON
	cmake --build build/release-i386 -j $(JOBS) --target release_file release_file_test service_package
	cmake -S . -B build/release-x86_64 $(RELEASE_COMMON)
	cmake --build build/release-x86_64 -j $(JOBS) --target release_file release_file_test service_package
	ctest --test-dir build/release-i386 --output-on-failure -L release
	ctest --test-dir build/release-x86_64 --output-on-failure -L release
	@for f in $(RELEASE_DIR)/diroverizo-setup-i386 $(RELEASE_DIR)/diroverizo-setup-x86_64; do \
	  if readelf -d $$f | grep -q 'There is no dynamic section'; then glibc=static; \
	  else glibc=$$(objdump -T $$f | grep -o 'GLIBC_[0-9.]*' | sort -u -V | tail -n 1); fi; \
	  size=$$(stat -c %s $$f); \
	  echo "release file $$(basename $$f): $$size bytes, glibc: $${glibc:-none}"; \
	  if [ $$size -gt $(RELEASE_BUDGET) ]; then \
	    echo "release file $$(basename $$f) is over its budget of $(RELEASE_BUDGET) bytes"; exit 1; fi; \
	done

# The boot matrix (docs/VM_TESTS.md): each machine is a Debian root built
# with mmdebstrap (cached in build/vm/cache by package list) and booted with
# qemu; the release files of `make release` are installed unattended,
# checked across a reboot, removed with --unattended --uninstall and checked
# once more after a reboot. VM_JOBS machines run at once (one core each).
VM_JOBS ?= 2
test-vm: deps
	python3 tests/vm/boot_matrix.py --build $(CURDIR)/build --jobs $(VM_JOBS)

# Each step prints when it starts, so that a slow step shows in the log.
test: deps
	@for step in test-normal test-location test-asan test-tsan test-i386 release test-vm test-fuzz; do \
	  echo "== $$step: $$(date -u +%H:%M:%S)"; \
	  $(MAKE) $$step || exit 1; \
	done; echo "== done: $$(date -u +%H:%M:%S)"

# Fuzzing: clang's libFuzzer with AddressSanitizer and UBSan, in its own tree.
.PHONY: test-fuzz fuzz fuzz-build
FUZZ_SECONDS ?= 180
FUZZ_SMOKE_SECONDS ?= 10
fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_COMMON) -DDV_FUZZ=ON \
	  -DDV_FUZZ_SMOKE_SECONDS=$(FUZZ_SMOKE_SECONDS)
	cmake --build build/fuzz -j $(JOBS) --target dv_fuzzers

test-fuzz: fuzz-build
	ctest --test-dir build/fuzz --output-on-failure -j $(CTEST_JOBS) -L fuzz

fuzz: fuzz-build
	fuzz/run.sh all build/fuzz $(FUZZ_SECONDS)

bench: deps
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DDV_BENCH=ON -DDV_GUI=OFF
	cmake --build build/bench -j $(JOBS)

clean:
	rm -rf build

# The installer's whole job against the reference server, in a sandbox
# (docs/DEMO.md).
demo: build
	bash scripts/demo.sh

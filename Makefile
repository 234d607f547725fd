# Builds the three launchers and runs their tests.
#   make setup   install the toolchains, Wine, qemu-user and Xvfb (root)
#                (make test also registers qemu's i386 interpreter: scripts/binfmt_i386.sh)
#   make build   build/win64 (vorn64.exe), build/win32 (vorn.exe), build/linux (vorn)
#   make build-fuzz  the libFuzzer targets in build/fuzz (clang-14)
#   make test    setup, build and build-fuzz (the Wine prefixes made meanwhile),
#                then every CTest label (unit, fuzz, win, win32, jvm) and the
#                time of each
#   make demo    setup, build, then demo/run.sh
#   make dist    from scratch in Release: dist/vorn-<version>.zip, then its check
#   make fuzz    the parsers' fuzz targets (clang-14, libFuzzer) in build/fuzz,
#                FUZZ_SECONDS (default 60) each, or FUZZ_RUNS executions,
#                FUZZ_JOBS targets at a time

JOBS ?= 2
BUILD_TYPE ?= Release
WIN64_DIR := $(abspath build/win64)
WIN32_DIR := $(abspath build/win32)
LINUX_DIR := $(abspath build/linux)
FUZZ_DIR := $(abspath build/fuzz)
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?= -1
FUZZ_JOBS ?= 1

.NOTPARALLEL:
.PHONY: all setup build build-win64 build-win32 build-linux build-fuzz test demo fuzz dist clean

all: build

setup:
	bash scripts/setup.sh

# One tree after the other, each with $(JOBS) jobs, also under make -j.
build:
	$(MAKE) build-win64
	$(MAKE) build-win32
	$(MAKE) build-linux

build-win64:
	cmake -S . -B $(WIN64_DIR) -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-x86_64.cmake) \
	  -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(WIN64_DIR) -j$(JOBS)

build-win32:
	cmake -S . -B $(WIN32_DIR) -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-i686.cmake) \
	  -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(WIN32_DIR) -j$(JOBS)

build-linux:
	cmake -S . -B $(LINUX_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DVORN_WIN64_DIR=$(WIN64_DIR) -DVORN_WIN32_DIR=$(WIN32_DIR) -DVORN_FUZZ_DIR=$(FUZZ_DIR)
	cmake --build $(LINUX_DIR) -j$(JOBS)

# The libFuzzer targets (clang-14): make fuzz runs them at length, the fuzz
# label of make test briefly with a fixed seed.
build-fuzz:
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j$(JOBS)

# The Wine prefixes of the tests are made while the trees build (Wine waits
# more than it computes); tests/run.sh finds them ready.
test:
	$(MAKE) setup
	bash scripts/binfmt_i386.sh
	mkdir -p $(LINUX_DIR)
	bash tests/wineprefix.sh $(LINUX_DIR) >$(LINUX_DIR)/wineprefix.log 2>&1 & prefix=$$!; \
	  $(MAKE) build build-fuzz; built=$$?; \
	  wait $$prefix || { cat $(LINUX_DIR)/wineprefix.log; exit 1; }; \
	  cat $(LINUX_DIR)/wineprefix.log; exit $$built
	bash tests/run.sh

demo:
	$(MAKE) setup
	$(MAKE) build
	bash demo/run.sh

fuzz:
	$(MAKE) setup
	$(MAKE) build-fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_RUNS=$(FUZZ_RUNS) FUZZ_JOBS=$(FUZZ_JOBS) bash scripts/fuzz.sh $(FUZZ_DIR)

dist:
	$(MAKE) setup
	JOBS=$(JOBS) bash scripts/dist.sh

clean:
	rm -rf build dist

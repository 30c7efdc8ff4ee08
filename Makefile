# Thin wrapper over the CMake presets: the real build lives in CMakeLists.txt.
PRESET ?= dev

.PHONY: deps configure build test sanitize fuzz demo clean

deps:
	scripts/install-deps

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

test: build
	ctest --preset $(PRESET)

# The demo runs the optimised build, as shipped, unless PRESET is given.
demo: PRESET = release
demo: build
	tools/demo build/$(PRESET)/dutylamp

sanitize:
	$(MAKE) test PRESET=sanitize

# Every fuzz target for FUZZ_SECONDS (default 60) each, under ASan and UBSan.
fuzz: deps
	scripts/fuzz

clean:
	rm -rf build

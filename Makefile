# Thin wrapper over the CMake presets: the real build lives in CMakeLists.txt.
PRESET ?= dev
# What scripts/install-deps installs for a preset's build: the release
# build needs the build tools alone, fuzz its clang, the others the tests'
# packages. The targets below that need more name their own set.
deps_release = package
deps_fuzz = fuzz
DEPS ?= $(or $(deps_$(PRESET)),test)

.PHONY: deps configure build test sanitize fuzz package demo bench format format-check clean

deps:
	scripts/install-deps $(DEPS)

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

test: build
	ctest --preset $(PRESET)

# The demo runs the optimised build, as shipped, unless PRESET is given.
demo: PRESET = release
demo: configure
	cmake --build --preset $(PRESET) --target dutylamp dutylamp-roster-service
	tools/demo build/$(PRESET)/dutylamp

# Both benchmark parts on the optimised build: in-process (decoder and rule
# beside their peers), then the whole process beside curl, jq and Python.
# The release preset leaves the benchmarks out; they are switched on here.
bench: PRESET = release
bench: DEPS = bench
bench: deps
	cmake --preset $(PRESET) -DDUTYLAMP_BUILD_BENCHMARKS=ON
	cmake --build --preset $(PRESET) --target dutylamp dutylamp-roster-service \
	  dutylamp_bench dutylamp_bench_empty dutylamp_bench_links_curl
	build/$(PRESET)/bench/dutylamp_bench
	bench/compare build/$(PRESET)

sanitize:
	$(MAKE) test PRESET=sanitize

# The Debian package, always from the release build. It is built on the
# machine that is to run the check, so only the build tools are installed.
package: override PRESET = release
package: build
	cd build/$(PRESET) && cpack

# Every fuzz target for FUZZ_SECONDS (default 60) each, under ASan and UBSan.
fuzz:
	scripts/fuzz

# Rewrites the C++ sources in place in the repository's style;
# format-check lists those that differ from it and fails if one does.
format:
	scripts/format

format-check:
	scripts/format --check

clean:
	rm -rf build

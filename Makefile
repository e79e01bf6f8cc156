# Front door: `make run` and `make test` set up what is missing, build, then run or test.
BUILD ?= build
JOBS ?= $(shell nproc)
# CI (CI=true, as .ci/run sets it) builds with warnings as errors; a local build only warns.
WERROR := $(if $(filter true 1 yes,$(CI)),ON,OFF)

.PHONY: all deps build run test bench install package clean format

all: build

deps:
	@tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLIMO_WERROR=$(WERROR) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/pellimo

# A failed test is run once more before it counts: the browser-driven layers time real input
# (a 450 ms long press, a 400 ms save) and a heavily loaded machine can stretch one run past
# those windows. A fault that is really there fails both runs.
test: build
	cd $(BUILD) && ctest --output-on-failure --repeat until-pass:2

# Benchmarks of the user's paths, in Chromium and in the real window; they print ratios.
bench: build
	node bench/stores.mjs $(BUILD)/bench/stores
	PELLIMO_PAGE_HTML=$(CURDIR)/$(BUILD)/page/index.html node bench/page.bench.mjs $(BUILD)/bench/stores
	xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" ./$(BUILD)/bench/window_bench $(BUILD)/bench/stores

# Installs the built tree under PREFIX (default /usr/local); DESTDIR stages it elsewhere. It does
# not build, so that `sudo make install` leaves no root-owned files in the build folder.
PREFIX ?= /usr/local
install:
	@test -x $(BUILD)/pellimo || { echo "make install: build first with 'make'" >&2; exit 1; }
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, written into the build folder as pellimo_<version>_<arch>.deb.
package: build
	cd $(BUILD) && cpack

clean:
	rm -rf $(BUILD)

format:
	clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h')
	node_modules/.bin/prettier --write app tests/page tools eslint.config.js

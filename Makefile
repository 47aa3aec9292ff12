# The project's two commands: `make run` and `make test`. Both install what is missing first.
.PHONY: run test deps build build-debug test-debug test-asan test-tsan format bench ui test-ui test-browser test-e2e fuzz \
  windows test-windows dist test-deb

deps:
	bash scripts/install-deps.sh

# The browser application, built into ui/dist before the C++ build embeds it.
ui: deps
	cd ui && npm run build --silent

test-ui: deps
	cd ui && npx vitest run

# The UI in Debian's chromium against the release binary and the device simulator; screenshots of
# each step land in ui/test-results/e2e.
test-browser: build
	bash scripts/install-ui-deps.sh --browser
	cd ui && npm run e2e --silent

# The same browser test against the debug build that test-debug made, as part of `make test`.
test-e2e: test-debug
	bash scripts/install-ui-deps.sh --browser
	cd ui && VETRA_BIN=$(CURDIR)/build/debug/src/vetra VETRA_DEVSIM=$(CURDIR)/build/debug/tools/devsim/devsim \
	  npm run e2e --silent

build: deps ui
	cmake --preset release >/dev/null
	cmake --build --preset release

# Runs the service in ./run, a scratch working directory with a sample config.json, with the device
# simulator on 127.0.0.1:4041 as the device to connect to; the simulator stops with the service.
# Builds only these two programs (and the web application), no tests or benchmarks.
run: deps ui
	cmake --preset release >/dev/null
	cmake --build --preset release --target vetra devsim
	mkdir -p run
	test -f run/config.json || cp scripts/sample-config.json run/config.json
	./build/release/tools/devsim/devsim --tcp 127.0.0.1:4041 & sim=$$!; \
	trap 'kill -TERM $$sim 2>/dev/null; wait $$sim' EXIT INT TERM; \
	cd run && ../build/release/src/vetra

test: deps ui test-ui test-debug test-e2e test-asan test-tsan fuzz test-windows test-deb
# Twenty seconds a fuzz target keep the whole run well inside CI's time; `make fuzz` runs longer.
test: FUZZ_SECONDS = 20

build-debug:
	cmake --preset debug >/dev/null
	cmake --build --preset debug

test-debug: build-debug
	ctest --preset debug

test-asan:
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	ctest --preset asan

test-tsan:
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan
	ctest --preset tsan

format:
	find src tests tools bench -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i

# libFuzzer targets, each for FUZZ_SECONDS; the corpus grows in build/fuzz/corpus.
FUZZ_SECONDS ?= 60
fuzz:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz --target frame_parser_fuzz
	mkdir -p build/fuzz/corpus/frame_parser
	build/fuzz/tests/fuzz/frame_parser_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  build/fuzz/corpus/frame_parser tests/fuzz/seeds/frame_parser
	cmake --build --preset fuzz --target multipart_fuzz
	mkdir -p build/fuzz/corpus/multipart
	build/fuzz/tests/fuzz/multipart_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  build/fuzz/corpus/multipart tests/fuzz/seeds/multipart
	cmake --build --preset fuzz --target hello_fuzz
	mkdir -p build/fuzz/corpus/hello
	build/fuzz/tests/fuzz/hello_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  build/fuzz/corpus/hello tests/fuzz/seeds/hello
	cmake --build --preset fuzz --target ws_model_fuzz
	mkdir -p build/fuzz/corpus/ws_model
	build/fuzz/tests/fuzz/ws_model_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  build/fuzz/corpus/ws_model tests/fuzz/seeds/ws_model
	cmake --build --preset fuzz --target json_fuzz
	mkdir -p build/fuzz/corpus/json
	build/fuzz/tests/fuzz/json_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  build/fuzz/corpus/json tests/fuzz/seeds/json
	cmake --build --preset fuzz --target archive_fuzz
	mkdir -p build/fuzz/corpus/archive
	build/fuzz/tests/fuzz/archive_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  build/fuzz/corpus/archive tests/fuzz/seeds/archive

# Every benchmark program of the release build.
bench: build
	for b in build/release/bench/*_bench; do echo "== $$b"; $$b; done

VERSION := $(shell cat VERSION)

# The release packages into build/dist, named with the version in ./VERSION: the Windows zip and the
# Debian package (checked with lintian).
dist: windows
	cmake --preset release >/dev/null
	cmake --build --preset release --target vetra
	bash scripts/make-dist.sh $(VERSION) build/release/src/vetra build/windows/vetra.exe
	lintian --fail-on error,warning build/dist/vetra_$(VERSION)_amd64.deb

# Installs the Debian package here, runs it the way its unit does, and removes it. What this checks
# is the packaging, the same for either build, so the package is made (in build/dist-test) from the
# debug binary that `make test` has already built rather than from a release build of its own.
test-deb: build-debug windows
	bash scripts/make-dist.sh $(VERSION) build/debug/src/vetra build/windows/vetra.exe build/dist-test
	lintian --fail-on error,warning build/dist-test/vetra_$(VERSION)_amd64.deb
	bash tests/packaging/deb_test.sh build/dist-test/vetra_$(VERSION)_amd64.deb

# The Windows executable, cross-built with MinGW-w64 against OpenSSL and libxlsxwriter built once
# into ~/.cache/vetra-mingw (scripts/install-windows-deps.sh); the web application is embedded.
windows: ui
	prefix=$$(bash scripts/install-windows-deps.sh) && \
	  VETRA_MINGW_PREFIX="$$prefix" cmake --preset windows >/dev/null
	cmake --build --preset windows --target vetra
	cp build/windows/src/vetra.exe build/windows/vetra.exe
	@# One file that needs nothing but Windows itself.
	@imports=$$(x86_64-w64-mingw32-objdump -p build/windows/vetra.exe | sed -n 's/^\tDLL Name: //p' | \
	  grep -viE '^(kernel32|user32|advapi32|ws2_32|mswsock|crypt32|msvcrt|shell32|ole32|bcrypt|gdi32)\.dll$$' || true); \
	  if [ -n "$$imports" ]; then echo "vetra.exe imports more than system DLLs: $$imports"; exit 1; fi

# vetra.exe under Wine: start page, WebSocket greeting, device links over TCP and a COM port, the
# bridge, the browser call and the stop on an interrupt (tests/windows/wine_smoke.py). The device
# simulator comes from the debug build that test-debug made.
test-windows: windows
	cmake --preset debug >/dev/null
	cmake --build --preset debug --target devsim
	python3 tests/windows/wine_smoke.py build/windows/vetra.exe build/debug/tools/devsim/devsim

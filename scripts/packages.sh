# The Debian packages of the project, in one place, by what they are for. Sourced by
# scripts/setup.sh; add a package to the list of what needs it.

# Building and running the programs and the converter (the README's run uses it).
build_packages=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev
  libavcodec-dev libavformat-dev libswscale-dev libavutil-dev
  libmagick++-dev
)

# The tests of the optimised build (scripts/test.sh quick): GoogleTest, the window and
# terminal tests, the pages, MPFR for the sine and cosine test, the layout test's
# clang-format (14, the layout .clang-format describes), SIMDe for running the AVX-512
# forms' code on a processor without AVX-512, objdump and matplotlib for twirllab's
# machine code and chart.
test_packages=(
  libgtest-dev libgmock-dev
  xvfb xauth xdotool imagemagick x11-utils tmux xterm
  man-db
  libmpfr-dev
  clang-format
  libsimde-dev
  binutils python3-matplotlib
)

# The terminals that draw pixels, to see the terminal display in by hand under Xvfb
# (xterm, as a VT340, is among the tests' packages already; kitty needs OpenGL, which
# Mesa's software renderer gives it): scripts/setup.sh terminals.
terminal_packages=(
  kitty xterm
)

# The rest of the full run: the fuzz targets' compiler and the aarch64 leg's cross
# compiler, emulator and GoogleTest sources.
full_test_packages=(
  clang libclang-rt-14-dev
  g++-aarch64-linux-gnu qemu-user googletest
)

# The benchmarks: Google Benchmark, the peer libraries, the window under Xvfb, the charts.
bench_packages=(
  libbenchmark-dev
  libopencv-dev libpixman-1-dev libsdl2-gfx-dev libhalide14-0-dev
  xvfb xauth
  python3-matplotlib python3-numpy
)

# The browser build and its tests: the compiler to WebAssembly (with the parser it needs),
# Node.js for the test runner, the browser the tests drive, Python's plain web server,
# GoogleTest's sources for the arithmetic tests built as WebAssembly.
web_packages=(
  emscripten node-acorn nodejs chromium python3 googletest
)

// The full prototyper: start-up, the interactive loop and shutdown.
#include "pixtwirl/pixtwirl.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "frame/engines.h"
#include "frame/filters.h"
#include "frame/frame.h"
#include "image/load_test_image.h"
#include "pixtwirl/view.h"
#include "platform/dos.h"
#include "files/install_paths.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "screen/dos_services.h"
#include "screen/overlay.h"
#include "screen/timer.h"
#include "screen/video.h"

// Runs the interactive rotate-and-zoom display from the command line to the exit code.
// pixtwirl_main checks its argument, takes the buffers, loads the picture and hooks the timer,
// then alternates one key test with one pass until Escape. The state of the view travels in a
// PixtwirlLoop, which the key handling changes and pixtwirl_pass draws from and advances. The
// timer is hooked last and restored first, and break_out covers the way out when a break cuts that
// order short.
static std::int16_t lines();

namespace {

// "Apr 09 1996": the compiler pads a one-digit day with a blank.
const char* build_date() {
  // A writable static copy of the literal, so the digit can be patched and the pointer stays valid
  // after the return. Index 4 is the tens digit of the day, after the three letters of the month
  // and a blank.
  static char date[] = __DATE__;
  if (date[4] == ' ') date[4] = '0';
  return date;
}

#if defined(__clang__)
// These must stay string literals, since the printing code joins them to neighbouring literals at
// compile time.
#define TOOLCHAIN_MAKER "LLVM"
#define TOOLCHAIN_NAME "Clang C++"
#define TOOLCHAIN_VERSION __clang_version__
#elif defined(__GNUC__)
#define TOOLCHAIN_MAKER "GNU"
#define TOOLCHAIN_NAME "GCC C++"
#define TOOLCHAIN_VERSION __VERSION__
#else
#define TOOLCHAIN_MAKER "an unknown maker's"
#define TOOLCHAIN_NAME "C++ compiler"
#define TOOLCHAIN_VERSION ""
#endif

// A break at any point: the timer and the screen are put back before the program
// ends as DOS ends one on a break, so no hook outlives it.
void break_out() {
  // A break can come before the timer is hooked or the graphics mode is set, so each is undone
  // only if it is in force.
  if (timer_hooked()) restore_timer();
  if (bios_video_mode() != 0x03) mode_text();
  // The default routine writes "^C" and ends the process with code 255, so control does not come
  // back here.
  dos_default_break_routine()();
}

// Looks an engine key up in the engine table, in either case.
int engine_for_key(int key) {
  // The range test comes first because isalpha is defined only for unsigned char values and EOF.
  // For example, 'n' (110) becomes 'N' (78) before the search, so the table's keys have to be
  // capitals to match.
  if (key < 0 || key > 255 || !std::isalpha(key)) return -1;
  const int upper = std::toupper(key);
  for (int i = 0; i < engine_count; ++i)
    if (engine_table[i].key == upper) return i;
  return -1;
}

void print_help() {
  print_text("This program requires at least a 486 with an integrated 387 grade FPU.\n");
  print_text("The BMP must be 320x200 256 grayscale.\n\n");
  print_text("You may use any of the following keys:\n");
  print_text(" ESC will exit the program.\n");
  print_text("Scaling and Rotation:\n");
  print_text(" N   No floating-point, use fixed-point\n");
  print_text(" F   Use floating-point\n");
  print_text(" M   Use pure floating-point mathematical routine\n");
  print_text(" X   Use the pipelined fixed-point routine\n");
  print_text(" A   Use the pipelined floating-point routine\n");
  print_text("Antialiasing:\n");
  print_text(" 1   No antialiasing\n");
  print_text(" 2   Post Bilinear antialiasing\n");
  print_text(" 3   Post Trilinear antialiasing\n");
  print_text(" 4   Post um.... post ghosting/antialiasing? :-)\n");
  print_text("Use left/right arrows to change rotation.\n");
  print_text("Zoom with the - + [ and ] keys. Use BACKSPACE to stop.\n\n");
}

}  // namespace

void pixtwirl_pass(PixtwirlLoop& loop) {
  const EngineEntry& engine = engine_table[loop.engine];
  // no_filter is not a row of the table, so it is tested before the index is used.
  const FilterEntry* const filter = loop.smoothing == no_filter ? nullptr : &filter_table[loop.smoothing];
  machine_status({engine.name, filter ? filter->name : nullptr, engine.fps_486, filter ? filter->pass_cost : 1});
  engine.draw(loop.scale, loop.angle);
  run_filter(loop.smoothing);

  copycomposite();

  // The turn comes after the drawing, so the first frame shows the starting angle, 0.01227, and
  // the second shows 0.01227 - 0.02454 = -0.01227.
  loop.angle = turn_angle(loop.angle, loop.angle_v);

  // Counted before the flag is tested, so the frame just copied belongs to the figure shown.
  ++loop.frames;
  if (second_flag.load() != 0) {
    second_flag.store(0);
    print_fps(loop.frames);
    loop.frames = 0;
  }
}

int pixtwirl_main(int argc, char** argv) {
  // The loop's variables, given their values before anything is printed.
  PixtwirlLoop loop = pixtwirl_start;
  // References into loop, so what a key changes is what pixtwirl_pass sees, with nothing to copy
  // back.
  float& angle = loop.angle;
  float& angle_v = loop.angle_v;
  float& scale = loop.scale;
  std::int16_t& engine = loop.engine;
  std::int16_t& smoothing = loop.smoothing;
  std::int16_t key = 126;  // "~": anything but Escape, so the first pass runs
  std::int16_t key2 = 0;

  // Installed before the first output, because a console write can already act on a break.
  dos_set_break_routine(break_out);

  clear_screen();
  print_text("PIXTWIRL, the real-time rotate and zoom prototyper, by the pixtwirl authors, 2026\n");
  print_format("Last compiled %s %s. %d lines of source code.\n", build_date(), __TIME__, lines());
  print_text("Compiled with " TOOLCHAIN_NAME " " TOOLCHAIN_VERSION " ");
  const int fpu_found = fpu_class();
  if (fpu_found != 0) print_format("FPU:%d87.", fpu_found);
  else print_text("No FPU.");
  print_text("\n\n");

  // Asked of every program today: what it is, and how it is used. A picture of
  // that name is still shown when named as ./--help.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) {
    // Both accepted words begin with "--", so the character at index 2 tells them apart: 'h' or
    // 'v'.
    if (argv[1][2] == 'h') print_help();
    print_format("More in README.md and man pixtwirl; try it on the test card, %s.\n", testcard_path().c_str());
    return 0;
  }
  // The count at its full width: held in 16 bits, 65,537 words would pass for one.
  if (argc != 2) {
    print_text("Use: PIXTWIRL 'filename.bmp'\n");
    print_text("Such as PIXTWIRL KOBALTIN.BMP\n");
    return pixtwirl_usage_exit;
  }

  print_help();

  print_text("Press any key to start...");
  while (!key_waiting()) {}
  // One key press: an extended key's second code goes with it.
  if (read_key() == 0) read_key();

  y320 = static_cast<std::uint16_t*>(take_memory_or_end(screen_height * sizeof(std::uint16_t)));
  // Start of each screen row as a 16-bit offset: with 320x200, row 2 is 640 and the last row, 199,
  // is 63,680, still below 65,536.
  for (std::int16_t n = 0; n < screen_height; ++n) y320[n] = static_cast<std::uint16_t>(n * screen_width);

  texture = static_cast<std::uint8_t*>(take_memory_or_end(frame_bytes));

  mode_graphics();
  if (LoadTestImage(argv[1]) == 0) {
    // Back to text mode before the message is printed; the timer is not hooked yet, so it needs no
    // restoring on this way out.
    mode_text();
    print_format("The file %s does not exist.\n", argv[1]);
    return pixtwirl_missing_picture_exit;
  }

  composite = static_cast<std::uint8_t*>(take_memory_or_end(frame_bytes));
  clearcomposite();
  setup_fps();
  // Hooked only after the picture is loaded and the last buffer is taken, so none of the returns
  // above has a hook to undo.
  change_timer();

  // key keeps its value while no key waits. The test stands at the foot, so one more pass is drawn
  // after Escape.
  do {
    if (key_waiting()) {
      key = static_cast<std::int16_t>(read_key());
      // A 0 announces an extended key whose second code must be read at once: left's 75 would
      // otherwise be taken for the letter 'K' on the next pass.
      if (key == 0) {
        key2 = static_cast<std::int16_t>(read_key());
        // One step is pi/128, the size of the starting speed, so a single left press from the
        // start brings the turning practically to rest.
        if (key2 == 75) angle_v = static_cast<float>(double(angle_v) + arrow_step);
        else if (key2 == 77) angle_v = static_cast<float>(double(angle_v) - arrow_step);
      } else {
        switch (key) {
          case '-': scale = static_cast<float>(double(scale) - fine_zoom_step); break;
          // The plus key without Shift, hence '=' and not '+'.
          case '=': scale = static_cast<float>(double(scale) + fine_zoom_step); break;
          case '[': scale = static_cast<float>(double(scale) - double(coarse_zoom_step)); break;
          case ']': scale = static_cast<float>(double(scale) + double(coarse_zoom_step)); break;
          case '1':
          case '2':
          case '3':
          case '4': smoothing = static_cast<std::int16_t>(filter_for_key(key)); break;
          case 'H':
          case 'h':
            // The sum may exceed a full turn; turn_angle brings it back after the next frame is
            // drawn.
            angle = static_cast<float>(double(angle) + eighth_turn);
            angle_v = 0;
            break;
          case 'S':
          case 's':
            angle = static_cast<float>(double(angle) - eighth_turn);
            angle_v = 0;
            break;
          case 'Y':
          case 'y':
            angle = right_angle;
            angle_v = 0;
            scale = 1;
            break;
          case 'Z':
          case 'z':
            scale = 0.5f;
            angle = right_angle;
            // At -0.1 radian a frame a full turn takes about 63 frames, whatever speed the arrows
            // had set.
            angle_v = standard_speed;
            break;
          default:
            // Letters with a case above never get here, so H, S, Y and Z cannot select an engine.
            // A key not in the table gives -1 and leaves the engine as it was.
            if (const int e = engine_for_key(key); e >= 0) engine = static_cast<std::int16_t>(e);
            break;
        }
      }
    }

    pixtwirl_pass(loop);
  } while (key != 27);

  restore_timer();
  give_memory(composite);
  give_memory(texture);
  give_memory(y320);
  // Text mode has to be back before the closing words are printed.
  mode_text();

  print_text("PIXTWIRL is written and kept by the pixtwirl authors.\n");
  print_text("It is yours to study, change and pass on.\n");
  print_text("For questions, bugs and ideas, see the README of the project.\n\n");
  print_text("Thank you for giving it a spin.\n\n");
  print_text("Psst. Testing out the original code or modification you did to it? Then press\n");
  print_text("Z to set a standard scale and rotation factor. On a 486dx4 100mhz 256kb cache\n");
  print_text("60ns DRAM, and an awful PCI Trio32 S3 graphics card, compiled with ");
  print_text(TOOLCHAIN_MAKER "\n" TOOLCHAIN_NAME " " TOOLCHAIN_VERSION "\n");
  print_text("              M=~4.5fps F=~6fps X=~12fps N=~22fps A=~34fps\n\n");
  print_text("         Every turn of the picture is a question of which texel comes next.\n\n");
  (void)key2;
  return pixtwirl_normal_exit;
}

// Kept last in this file: its line is the length of the driver's source.
static std::int16_t lines() { return __LINE__; }

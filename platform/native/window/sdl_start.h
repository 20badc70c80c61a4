// SDL's video brought up the way every use of it here needs: the platform owns the
// signals, the picture scaled by nearest neighbour, and no window where nobody can
// see one. Only the SDL display and the start-up choice of display use this.
#pragma once

namespace host {

// SDL_InitSubSystem(SDL_INIT_VIDEO) with the hints the display needs. False (and
// the subsystem down again) where only a driver nobody sees would open: SDL's
// offscreen or dummy driver, unless SDL_VIDEODRIVER asks for it by name. The
// Wayland client library's complaint about a missing run-time folder, which SDL
// sets off while it looks for a compositor, reaches standard error only when
// SDL_LOGGING asks for SDL's log: it is SDL's business, not the program's.
bool sdl_video_start();

// Whether a window can be opened here: SDL's video started and stopped again on a
// thread of its own, as the display will run it. Called once, at start-up.
bool sdl_display_can_open();

// The desktop's usable room (display 0, less its panels) as SDL saw it when it said
// a window can open, less what a window manager's frame and title take; false
// before that, or where SDL could not say.
bool sdl_desktop_room(int& width, int& height);

}  // namespace host

// Command handler: once per frame after drawing, turns keys and mouse into engine actions.
//
// Now handled: Z + Esc quits; Esc alone opens and closes the menu (with its fade); F walks or
// flies, Space jumps, the right button levels the view, F3 switches the sun, F5 takes a
// screenshot (blue confirmation frame), F8 the overview, PgUp/Y and PgDn/H move up and down,
// Shift, Ctrl and both set the speed, Alt crouches; without Z: U statistics, Backspace the plan
// view (the wheel zooms it), O the outlines, W/A/S/D and the arrows move; with the menu hidden
// the mouse turns the camera (in the overview the wheel zooms and the right button pans).
// The interface and tool commands join these rows as their modules arrive.
#pragma once

// Reads the devices (the mouse motion of the frame goes to iMouseDX, iMouseDY, iMouseWheel of
// the engine record) and acts on the commands above.
void tqEngine_HandleCommands();

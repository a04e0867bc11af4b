// Command handler: once per frame after drawing, turns keys and mouse into engine actions.
//
// Now handled: Z + Esc quits; Esc alone opens and closes the menu (with its fade); F walks or
// flies, Space jumps, the right button levels the view, Z + Tab the developer page, F3 switches
// the sun, F5 takes a screenshot (blue confirmation frame), F8 the overview, PgUp/Y and PgDn/H
// move up and down, Shift, Ctrl and both set the speed, Alt crouches; without Z: U statistics,
// a click in element information selects the element at the centre, I element information,
// M the measure mode, Backspace the plan view (the wheel zooms it), O the outlines, W/A/S/D and
// the arrows move; the idle time counts. With the menu shown: tab, File and Layers clicks, the
// settings applied while the button is held on the Settings page, a layer click's deferred
// refresh, and the pointer and cursor; hidden, the mouse turns the camera (in the overview the
// wheel zooms and the right button pans). The gallery's, clips' and light computation's rows
// join as their modules arrive.
#pragma once

// Reads the devices (the mouse motion of the frame goes to iMouseDX, iMouseDY, iMouseWheel of
// the engine record) and acts on the commands above.
void tqEngine_HandleCommands();

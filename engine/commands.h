// Command handler: once per frame after drawing, turns keys and mouse into engine actions.
//
// Now handled: Z + Esc quits; Esc alone opens and closes the menu (with its fade); F5 takes a
// screenshot and shows the blue confirmation frame. While Z is held no other command applies.
// The interface, camera and tool commands join these rows as their modules arrive.
#pragma once

// Reads the devices (the mouse motion of the frame goes to iMouseDX, iMouseDY, iMouseWheel of
// the engine record) and acts on the commands above.
void tqEngine_HandleCommands();

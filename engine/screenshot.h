// Screenshots: the frame just drawn as a 24-bit BMP named after the date, time and frame
// number ("Thu_Dec_17_09_35_38_2026_4711.bmp"), in the user folder's "Screenshots" folder or,
// when that cannot be written, in the data folder.
#pragma once

// Call after the frame was drawn and before it is presented. Returns 1 and logs
// "Screenshot successfully saved"; on 0 it has logged why.
int tqEngine_Screenshot();

// The program's icon, built into the program as pixels (desktop/iconpixels.cpp makes them from the icon
// images beside it at build time).
#pragma once

#include <cstdint>

class QIcon;

struct IconImage {
    int width;
    int height;
    const std::uint32_t *pixels; // 0xAARRGGBB, alpha not premultiplied, the rows from the top
};

extern const IconImage ProgramIconImages[];
extern const int ProgramIconImageCount;

// The icon at the sizes a title bar and a task switcher ask for. Needs the application object.
QIcon programIcon();

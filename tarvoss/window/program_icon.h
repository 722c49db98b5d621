#pragma once

#include <QImage>

// The program's icon at `size` × `size` pixels: the window, the notification area and the
// installed icon theme all show this one drawing. Needs Qt Gui only, so the build can render
// the theme's files without a display.
QImage ProgramIconImage(int size);

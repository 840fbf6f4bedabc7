#pragma once

#include <QCursor>

namespace tarvik {

// The wait (hourglass) pointer that start-up, the map's set-up and the unload show: an hourglass drawn by
// the program, made once. The desktop's own wait pointer is an animated one that Qt reads from the cursor
// theme on disk, frames and sizes, which cost as much as a sixth of the instructions of a bare window's
// whole start; this one is a single small picture.
const QCursor& waitPointer();

}  // namespace tarvik

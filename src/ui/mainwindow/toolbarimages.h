#pragma once

#include <QIcon>

namespace tarvik {

// The toolbar's own images, drawn (no picture files, no icon theme lookup): the normal emergency button
// (a warning sign), "Go To" (a location mark), "Follow" (a forward arrow), "Zoom Out" and "Zoom In" (a
// magnifier with minus and plus) and "Messages" (a written page). `button` is the toolbar index 1 to 7; the
// separator (2) and unknown indexes give a null icon.
QIcon toolbarImage(int button);

}  // namespace tarvik

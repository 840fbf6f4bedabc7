#pragma once

#include <QPixmap>

namespace tarvik {

// The product logo of the About box and the splash, drawn at the given size in pixels.
QPixmap productLogo(int size);

}  // namespace tarvik

#include "platform/qtbeeper.h"

#include <QApplication>

namespace tarvik {

void QtBeeper::beep(Beep) {
    QApplication::beep();
}

}  // namespace tarvik

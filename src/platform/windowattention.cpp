#include "platform/windowattention.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>

namespace tarvik {

void requestAttention(QWindow* window) {
    if (!window) return;
    window->alert(0);
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        if (xcb_connection_t* c = x11->connection()) xcb_flush(c);
}

}  // namespace tarvik

#include "core/eventlog.h"

#include "core/guard.h"

namespace tarvik {

std::string oneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool spaceAdded = false;
    bool periodAdded = false;
    for (char c : text) {
        switch (c) {
            case '\r':
                if (!periodAdded) {
                    out += ". ";
                    spaceAdded = periodAdded = true;
                }
                break;
            case ' ':
                if (!spaceAdded && !periodAdded) {
                    out += ' ';
                    spaceAdded = true;
                }
                break;
            case '\n':
                if (!spaceAdded) {
                    out += ' ';
                    spaceAdded = true;
                }
                break;
            default:
                out += c;
                spaceAdded = periodAdded = false;
                break;
        }
    }
    return out;
}

void EventLogModel::addText1(std::string_view text) {
    silently([&] {
        std::string txt = oneLine(text);
        if (txt.compare(0, 7, "<ERROR>") == 0) {
            beeper_.beep(Beep::Information);
            if (!host_.mainWindowVisible()) host_.showSplashError(txt);
        }
        if (txt.compare(0, 9, "<WARNING>") == 0) beeper_.beep(Beep::Warning);

        LogListView& list = host_.logList();
        list.addLine(clock_.localNow().format(dateSeparator, timeSeparator) + " " + txt);

        if (list.count() > kMaxLines) {
            if (list.selectedIndex() == 0) list.select(1);
            list.removeFirst();
            // Keep the lines the user is looking at in place.
            int top = list.topIndex();
            if (top > 0) list.setTopIndex(top - 1);
        }

        int last = list.count() - 1;
        int selected = list.selectedIndex();
        if (logAutoScroll || selected < 0 || selected == last - 1) {
            list.select(last);
            list.clearSelection();
        }
    });
    silently([&] { host_.logList().repaint(); });
}

void EventLogModel::listLostFocus() {
    logAutoScroll = true;
    silently([&] {
        LogListView& list = host_.logList();
        if (list.count() > 0) {
            list.select(list.count() - 1);
            list.clearSelection();
        }
    });
}

}  // namespace tarvik

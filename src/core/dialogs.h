#pragma once

#include <string>

namespace tarvik {

// The program's two modal boxes. Both run a nested event loop, so timers and sockets keep working while
// they are open.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // frmInfo: the message with an Ok button; beeps first when `beep` is true.
    virtual void showInfo(const std::string& message, bool beep = true) = 0;
    // frmYesNo: the question; true for Yes.
    virtual bool askYesNo(const std::string& question, bool defaultYes, bool cancelYes) = 0;
};

}  // namespace tarvik

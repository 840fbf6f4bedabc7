#pragma once

#include "core/eventlog.h"

namespace tarvik {

// The log beeps through the window system's bell.
class QtBeeper : public Beeper {
public:
    void beep(Beep kind) override;
};

}  // namespace tarvik

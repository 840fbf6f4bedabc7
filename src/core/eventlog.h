#pragma once

#include <string>
#include <string_view>

#include "core/clock.h"

namespace tarvik {

// The event log as every subsystem sees it: one call appends one line.
class EventLog {
public:
    virtual ~EventLog() = default;
    virtual void addText1(std::string_view txt) = 0;
};

// Flattens a text to one line: CR becomes ". ", LF a space, runs of spaces one space; spaces and line
// breaks right after a ". " vanish; nothing is trimmed at either end.
std::string oneLine(std::string_view text);

// The system beeps the log sounds for "<ERROR>" and "<WARNING>" lines.
enum class Beep { Information = 0x40, Warning = 0x30 };

class Beeper {
public:
    virtual ~Beeper() = default;
    virtual void beep(Beep kind) = 0;
};

// The list box that shows the log lines (List1 of the main window); index 0 is the oldest line.
class LogListView {
public:
    virtual ~LogListView() = default;
    virtual int count() const = 0;
    virtual void addLine(const std::string& line) = 0;
    virtual void removeFirst() = 0;
    virtual int selectedIndex() const = 0;  // -1 when no line is selected
    virtual void select(int index) = 0;     // selects the line and scrolls it into view
    virtual void clearSelection() = 0;
    virtual int topIndex() const = 0;  // first visible line
    virtual void setTopIndex(int index) = 0;
    virtual void repaint() = 0;
};

// What the log needs of the window side: the list (the main window is created on first use), whether the
// main window is visible yet, and the splash form's status label.
class EventLogHost {
public:
    virtual ~EventLogHost() = default;
    virtual LogListView& logList() = 0;
    virtual bool mainWindowVisible() = 0;
    virtual void showSplashError(const std::string& txt) = 0;
};

// The event log: at most 200 lines, newest at the bottom, stamped with the local date and time.
class EventLogModel : public EventLog {
public:
    static constexpr int kMaxLines = 200;

    EventLogModel(Clock& clock, Beeper& beeper, EventLogHost& host)
        : clock_(clock), beeper_(beeper), host_(host) {}

    void addText1(std::string_view txt) override;

    // Focus handlers of the list: while the user browses the list, new lines do not move the view.
    void listGotFocus() { logAutoScroll = false; }
    void listLostFocus();

    // Separators of the time stamp; the platform sets the system's own where they differ.
    char dateSeparator = '/';
    char timeSeparator = ':';

    bool logAutoScroll = false;

private:
    Clock& clock_;
    Beeper& beeper_;
    EventLogHost& host_;
};

}  // namespace tarvik

#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "core/messagesound.h"
#include "core/serialport.h"
#include "core/screenwake.h"
#include "link/filetransfer.h"
#include "link/link.h"
#include "link/linkports.h"
#include "ui/mainwindow/composelink.h"
#include "ui/mainwindow/form1.h"
#include "position/positioning.h"
#include "core/waypoints.h"

namespace tarvik {

// The pager notice's way out: the serial GPS port serComm2.
class SerialPagerPort : public PagerPort {
public:
    explicit SerialPagerPort(SerialPort& serComm2) : serComm2_(serComm2) {}
    bool gpsPortOpen() override { return serComm2_.CommIsOpen(); }
    void writeGpsPort(const Bytes& data) override { serComm2_.CommWrite(data); }

private:
    SerialPort& serComm2_;
};

// The link protocol's view of the main window: lamps, message view, compose box, and the hidden test
// panel's "Block" box through `blockAcknowledgementsHook` (acknowledgements go out while it is empty).
class WindowLinkAdapter : public LinkWindow {
public:
    explicit WindowLinkAdapter(std::unique_ptr<Form1>& form) : form_(form) {}

    void setRX(bool onoff, std::int32_t period) override {
        if (form_) form_->setRX(onoff, period);
    }
    void setTX(bool onoff, std::int32_t period) override {
        if (form_) form_->setTX(onoff, period);
    }
    void addRichText(const std::string& sender, const std::string& text) override {
        if (form_) form_->addRichText(sender, text);
    }
    bool blockAcknowledgements() override { return blockAcknowledgementsHook && blockAcknowledgementsHook(); }
    void messageDelivered(std::uint64_t serial, const std::string& displayText) override {
        if (form_) form_->messageDelivered(serial, displayText);
    }
    void raiseNewMsgFlash() override {
        if (form_) form_->raiseNewMsgFlash();
    }

    std::function<bool()> blockAcknowledgementsHook;

private:
    std::unique_ptr<Form1>& form_;
};

// The compose box's view of the message link: the driver's typed message queued at the current position,
// withdrawn by its serial, and the file transfer (running while the main window's fileTimer is on).
class ComposeLinkAdapter : public ComposeLink {
public:
    ComposeLinkAdapter(Link& link, FileTransfer& fileTransfer, Positioning& positioning,
                       std::unique_ptr<Form1>& form)
        : link_(link), fileTransfer_(fileTransfer), positioning_(positioning), form_(form) {}

    std::optional<MessageId> queueTypedMessage(const std::string& text) override {
        const std::uint64_t serial = link_.formBlock(msgtype::TextMessage, 0, toBytes(text), 0, 3,
                                                     positioning_.currentFix, false, text);
        if (serial == 0) return std::nullopt;
        return serial;
    }
    void withdraw(MessageId id) override { link_.withdrawMessage(id); }
    FileTransferStart startFileTransfer(const std::string& path) override {
        const FileTransfer::Start s = fileTransfer_.start(path);
        FileTransferStart out;
        out.reason = s.reason;
        out.name = s.name;
        switch (s.outcome) {
            case SendFileOpen::Outcome::Opened:
                out.outcome = FileTransferStart::Outcome::Started;
                break;
            case SendFileOpen::Outcome::NotFound:
                out.outcome = FileTransferStart::Outcome::NotFound;
                break;
            case SendFileOpen::Outcome::CannotOpen:
                out.outcome = FileTransferStart::Outcome::CannotOpen;
                break;
            case SendFileOpen::Outcome::TooLarge:
                out.outcome = FileTransferStart::Outcome::TooLarge;
                break;
        }
        return out;
    }
    bool fileTransferRunning() override { return form_ && form_->fileTimer && form_->fileTimer->isActive(); }
    void endFileTransfer() override { fileTransfer_.cancel(); }

private:
    Link& link_;
    FileTransfer& fileTransfer_;
    Positioning& positioning_;
    std::unique_ptr<Form1>& form_;
};

// The file transfer's view of the main window: the compose box's progress line and its unlock.
class FileTransferWindowAdapter : public FileTransferWindow {
public:
    explicit FileTransferWindowAdapter(std::unique_ptr<Form1>& form) : form_(form) {}
    void showFileProgress(const std::string& line) override {
        if (form_) form_->showFileProgress(line);
    }
    void fileTransferEnded() override {
        if (form_) form_->unlockCompose();
    }

private:
    std::unique_ptr<Form1>& form_;
};

// What the link protocol changes in positioning: the first-fix count of the reporting rules.
class PositioningLinkAdapter : public LinkPositioning {
public:
    explicit PositioningLinkAdapter(Positioning& positioning) : positioning_(positioning) {}
    void setFirstFixCount(std::int16_t value) override { positioning_.firstFixCount = value; }

private:
    Positioning& positioning_;
};

// The server's waypoint messages: the waypoint file in the program folder, and the Reporting dialog's list,
// refreshed through `showWayPointsHook` while the dialog is loaded (empty while it is not).
class WaypointsLinkAdapter : public LinkWaypoints {
public:
    WaypointsLinkAdapter(WaypointTable& table, const Settings& settings, EventLog& log)
        : table_(table), settings_(settings), log_(log) {}

    void saveWaypoints() override { tarvik::saveWaypoints(table_, settings_.appFolder, log_); }
    void showWayPoints(std::int32_t selected) override {
        if (showWayPointsHook) showWayPointsHook(selected);
    }

    std::function<void(std::int32_t)> showWayPointsHook;

private:
    WaypointTable& table_;
    const Settings& settings_;
    EventLog& log_;
};

// What the link asks for when a server text is shown: the message sound and the screen woken. The screen
// is woken once the event loop's turn that received the texts ends, and once for all texts of that turn:
// each wake asks the X server whether its saver runs, and a frame set brings up to four texts at once.
class AlertsLinkAdapter : public LinkAlerts {
public:
    AlertsLinkAdapter(MessageSound& sound, ScreenWake& wake) : sound_(sound), wake_(wake) {}
    void playSounds() override { sound_.playSounds(); }
    void CancelScreenSaver() override {
        if (wakePending_) return;
        wakePending_ = true;
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                wakePending_ = false;
                wake_.CancelScreenSaver();
            },
            Qt::QueuedConnection);
    }

private:
    MessageSound& sound_;
    ScreenWake& wake_;
    QObject context_;  // a wake still queued is dropped with the adapter
    bool wakePending_ = false;
};

}  // namespace tarvik

// The OK of the Options dialog: the password gate, the checks, storing, the settings file and the
// re-opening of what changed.
#include <algorithm>
#include <cmath>

#include "core/deviceid.h"
#include "core/guard.h"
#include "core/numbers.h"
#include "ui/dialogs/boxnumber.h"
#include "ui/dialogs/frminfo.h"
#include "ui/dialogs/frmpass.h"
#include "ui/options/form2.h"

namespace tarvik {

namespace {

QString decimal(double v) {
    return QString::number(static_cast<qint64>(v));
}

std::string trimmed(const SelectAllBox* b) {
    return b->text().trimmed().toStdString();
}

}  // namespace

void Form2::optionsOK() {
    // Step 1: with a settings password set, nothing happens until it is given.
    bool open = true;
    guarded(s_.log, "optionsOK",
            [&] { open = askSettingsPassword(this, s_.settings.settingsPassword, s_.log, s_.beeper); });
    if (!open) return;

    // Step 2: the first bad box stops the OK; nothing has been stored.
    if (!checkBoxes()) return;

    auto step = [&](auto&& f) { guarded(s_.log, "optionsOK", f); };

    // Step 3: the font size, silently into 6..30.
    step([&] {
        double size = numericBoxValue(Text30->text()).value_or(0);
        size = std::clamp(size, 6.0, 30.0);
        Text30->setText(decimal(size));
    });
    // Step 4: the trigger delay, silently into 0..999 (a text that is no number stays as typed).
    step([&] {
        if (boxLeadingNumber(Text31->text()) > 999) Text31->setText(QStringLiteral("999"));
        if (boxLeadingNumber(Text31->text()) < 0) Text31->setText(QStringLiteral("0"));
    });

    restarts_ = {};
    store();
    writeKeys();

    // Step 7: the compose box and the message view take the font size.
    step([&] {
        if (s_.applyFontSize) s_.applyFontSize(s_.settings.fontSize);
    });
    // Step 8: hidden from here on, so the openers' messages appear over the main window.
    step([&] { hide(); });
    // Step 9: the panic key registered anew.
    step([&] {
        if (s_.InitHook) s_.InitHook();
    });
    reopen();
    // Step 12.
    step([&] {
        if (s_.chooseActive) s_.chooseActive();
    });
    // Step 13.
    step([&] {
        if (s_.focusMainWindow) s_.focusMainWindow();
    });
    // Step 14: the caller destroys the dialog once its modal showing returns.
    step([&] { accept(); });
}

// The checks in their order: each box's value must lie in its range (both ends valid). A bad box gets its
// tab shown, the focus with its whole text selected and its message with the warning beep.
bool Form2::checkBoxes() {
    struct Check {
        SelectAllBox* box;
        int tab;
        double low, high;
        const char* message;
        bool octet;
    };
    const Check checks[] = {
        {Text18, 5, 0, 255, "Invalid IP Address Entered", true},
        {Text19, 5, 0, 255, "Invalid IP Address Entered", true},
        {Text20, 5, 0, 255, "Invalid IP Address Entered", true},
        {Text21, 5, 0, 255, "Invalid IP Address Entered", true},
        {Text24, 4, 0, 255, "Invalid IP Address Entered", true},
        {Text23, 4, 0, 255, "Invalid IP Address Entered", true},
        {Text22, 4, 0, 255, "Invalid IP Address Entered", true},
        {Text17, 4, 0, 255, "Invalid IP Address Entered", true},
        {Text3, 4, 1, 65535, "Invalid Port Number Entered", false},
        {Text11, 4, 1, 65535, "Invalid Port Number Entered", false},
        {Text28, 4, 60, 64800, "Invalid Keep Alive Time Entered", false},
        {Text6, 5, 1, 65535, "Invalid Port Number Entered", false},
        {Text15, 5, 1, 65535, "Invalid Port Number Entered", false},
        {Text9, 6, 1, 256, "Invalid Port Number Entered", false},
        {Text7, 8, 1, 256, "Invalid Port Number Entered", false},
        {Text27, 8, 1, 65535, "Invalid UDP Port Number Entered", false},
        {Text13, 3, 1, 256, "Invalid Port Number Entered", false},
        {Text1, 5, 1, 256, "Invalid Port Number Entered", false},
        {Text25, 7, 1, 256, "Invalid Port Number Entered", false},
        // The range the start-up clamp keeps, so that what is stored is what runs after a restart.
        {Text16, 5, kPppTimeoutLow, kPppTimeoutHigh, "Invalid Timeout Entered", false},
    };
    auto refuse = [this](SelectAllBox* b, int tab, const char* message) {
        silently([&] { TabStrip1->setCurrentIndex(tab - 1); });  // shows the frame as a click does
        silently([&] { b->setFocus(Qt::OtherFocusReason); });
        silently([&] { b->selectAll(); });
        silently([&] {
            frmInfo info(s_.beeper, this);
            info.Label1->setText(QString::fromLatin1(message));
            info.update(true);
            info.exec();
        });
        return false;
    };

    bool idValid = true;
    guarded(s_.log, "optionsOK", [&] { idValid = strtoID(Text12->text().toStdString()) != -1; });
    if (!idValid) return refuse(Text12, 2, "Invalid ID Entered");

    for (const Check& c : checks) {
        double value = c.octet ? -1 : 0;
        guarded(s_.log, "optionsOK", [&] {
            if (auto v = numericBoxValue(c.box->text())) value = *v;
        });
        if (!(value >= c.low && value <= c.high)) return refuse(c.box, c.tab, c.message);
        guarded(s_.log, "optionsOK", [&] { c.box->setText(decimal(value)); });
    }
    return true;
}

// Every control into its settings value, marking each device whose port or socket must be opened again.
void Form2::store() {
    Settings& s = s_.settings;
    RestartMarks& m = restarts_;
    auto step = [&](auto&& f) { guarded(s_.log, "optionsOK", f); };
    auto num16 = [](const SelectAllBox* b) { return toInt16(boxNumber(b->text())); };
    auto num32 = [](const SelectAllBox* b) { return toInt32(boxNumber(b->text())); };
    auto setPort = [&](std::int16_t& var, const SelectAllBox* b, bool& mark) {
        step([&] {
            const std::int16_t v = num16(b);
            if (v != var) mark = true;
            var = v;
        });
    };
    auto setText = [&](std::string& var, const SelectAllBox* b, bool& mark) {
        step([&] {
            const std::string v = trimmed(b);
            if (v != var) mark = true;
            var = v;
        });
    };
    auto setNumber = [&](std::int32_t& var, const SelectAllBox* b, bool* mark) {
        step([&] {
            const std::int32_t v = num32(b);
            if (mark && v != var) *mark = true;
            var = v;
        });
    };
    // A serial device is opened again when it is switched on and its port is not open (a failed open is
    // retried at every OK), or switched off and its port still open, or its flag changes.
    auto serialRule = [&](bool checked, bool& var, const SerialPort& port, bool& mark) {
        step([&] {
            if (!checked && (port.CommIsOpen() || var)) {
                mark = true;
                var = false;
            }
            if (checked && (!port.CommIsOpen() || !var)) {
                mark = true;
                var = true;
            }
        });
    };
    // The same for a socket, by its bound state: a failed bind is retried at every OK while the box is on.
    auto socketRule = [&](bool chosen, bool& var, const UdpSocket& socket, bool& mark) {
        step([&] {
            if (!chosen && (socket.state() != 0 || var)) {
                mark = true;
                var = false;
            }
            if (chosen && (socket.state() != 1 || !var)) {
                mark = true;
                var = true;
            }
        });
    };

    step([&] {
        const bool checked = Check9->isChecked();
        if (checked && !s.useMapPoint) m.map = true;
        if (!checked && s.useMapPoint) m.map = true;
        if (!checked && !(s_.mapLoaded && s_.mapLoaded())) m.map = true;
        s.useMapPoint = checked;
    });
    step([&] { s.unitsKM = Option5->isChecked(); });
    setPort(s.pdtPort, Text9, m.pdt);
    setText(s.pdtSettings, Text8, m.pdt);
    setPort(s.iridiumPort, Text25, m.iridium);
    setText(s.iridiumSettings, Text26, m.iridium);
    setPort(s.gsPort, Text1, m.gs);
    setText(s.gsSettings, Text2, m.gs);
    setPort(s.rfPort, Text13, m.rf);
    setText(s.rfSettings, Text14, m.rf);
    step([&] { s.gpsDebug = Check6->isChecked(); });
    setPort(s.gpsPort, Text7, m.gps);
    setNumber(s.gpsUDPPort, Text27, &m.gps);
    setText(s.gpsSettings, Text10, m.gps);
    setNumber(s.cdpdReceivePort, Text11, &m.internet);
    setNumber(s.cdpdTransmitPort, Text3, nullptr);
    setNumber(s.gsReceivePort, Text6, &m.gs);
    setNumber(s.gsTransmitPort, Text15, nullptr);
    setNumber(s.gsPPPTimeout, Text16, nullptr);
    setNumber(s.ipCheck, Text28, nullptr);
    step([&] { s.ipAddress1 = num16(Text24); });
    step([&] { s.ipAddress2 = num16(Text23); });
    step([&] { s.ipAddress3 = num16(Text22); });
    step([&] { s.ipAddress4 = num16(Text17); });
    step([&] { s.gsAddress1 = num16(Text18); });
    step([&] { s.gsAddress2 = num16(Text19); });
    step([&] { s.gsAddress3 = num16(Text20); });
    step([&] { s.gsAddress4 = num16(Text21); });
    // The dialog's addresses are the server now: no previous server (in memory; not written here).
    step([&] { s.prevAddress1 = s.prevAddress2 = s.prevAddress3 = s.prevAddress4 = 0; });
    step([&] { s.gsPrevAddress1 = s.gsPrevAddress2 = s.gsPrevAddress3 = s.gsPrevAddress4 = 0; });
    step([&] { s.rxFile = trimmed(Text4); });
    step([&] { s.txFile = trimmed(Text5); });
    step([&] { s.msgFile = trimmed(Text29); });
    step([&] { s.emgDelay = num32(Text31); });
    serialRule(Check1->isChecked(), s.pdtActive, s_.serComm1, m.pdt);
    serialRule(Check5->isChecked(), s.iridiumActive, s_.serComm5, m.iridium);
    serialRule(Check7->isChecked(), s.rfActive, s_.serComm3, m.rf);
    serialRule(Option2->isChecked(), s.gpsActive, s_.serComm2, m.gps);
    socketRule(Option3->isChecked(), s.gpsUDPActive, s_.winsock4, m.gps);
    serialRule(Check2->isChecked(), s.gsActive, s_.serComm4, m.gs);
    socketRule(Check4->isChecked(), s.cdpdActive, s_.winsock3, m.internet);
    step([&] { s.cdpdPacketize = Check3->isChecked(); });
    step([&] { s.deviceID = strtoID(Text12->text().toStdString()); });
    // Set here for the keys below.
    step([&] {
        const int key = Combo1->currentIndex() + 1;
        s.panicKey = key >= 1 && key <= 12 ? key : 7;
    });
    step([&] { s.usePanicKey = Check8->isChecked(); });
    step([&] { s.fontSize = num32(Text30); });
}

// Step 6: the keys of the dialog, all of them at every OK, in one write of the settings file (the store
// logs a failure; the values stay in force for this run).
void Form2::writeKeys() {
    guarded(s_.log, "optionsOK", [&] {
        const Settings& s = s_.settings;
        auto b = [](bool v) { return settingText(v); };
        auto n = [](std::int32_t v) { return settingText(v); };
        s_.store.WriteSettings({
            {"PDT", "Active", b(s.pdtActive)},
            {"IRIDIUM", "Active", b(s.iridiumActive)},
            {"RF", "Active", b(s.rfActive)},
            {"GPS", "Active", b(s.gpsActive)},
            {"GPS", "UDPActive", b(s.gpsUDPActive)},
            {"CDPD", "Active", b(s.cdpdActive)},
            {"CDPD", "Packetize", b(s.cdpdPacketize)},
            {"GS", "Active", b(s.gsActive)},
            {"GENERAL", "RXFile", s.rxFile},
            {"GENERAL", "TXFile", s.txFile},
            {"GENERAL", "MsgFile", s.msgFile},
            {"PDT", "Port", n(s.pdtPort)},
            {"PDT", "Settings", s.pdtSettings},
            {"IRIDIUM", "Port", n(s.iridiumPort)},
            {"IRIDIUM", "Settings", s.iridiumSettings},
            {"RF", "Port", n(s.rfPort)},
            {"RF", "Settings", s.rfSettings},
            {"GPS", "Port", n(s.gpsPort)},
            {"GPS", "Debug", b(s.gpsDebug)},
            {"GPS", "UDPPort", n(s.gpsUDPPort)},
            {"GPS", "Settings", s.gpsSettings},
            {"GS", "Port", n(s.gsPort)},
            {"GS", "Settings", s.gsSettings},
            {"GS", "TransmitPort", n(s.gsTransmitPort)},
            {"GS", "ReceivePort", n(s.gsReceivePort)},
            {"GS", "PPPTimeout", n(s.gsPPPTimeout)},
            {"IP", "Check", n(s.ipCheck)},
            {"CDPD", "TransmitPort", n(s.cdpdTransmitPort)},
            {"CDPD", "ReceivePort", n(s.cdpdReceivePort)},
            {"IP", "Address1", n(s.ipAddress1)},
            {"IP", "Address2", n(s.ipAddress2)},
            {"IP", "Address3", n(s.ipAddress3)},
            {"IP", "Address4", n(s.ipAddress4)},
            {"IP", "GSAddress1", n(s.gsAddress1)},
            {"IP", "GSAddress2", n(s.gsAddress2)},
            {"IP", "GSAddress3", n(s.gsAddress3)},
            {"IP", "GSAddress4", n(s.gsAddress4)},
            {"GENERAL", "DeviceID", IDtostr(s.deviceID)},
            {"MAPS", "UseMapPoint", b(s.useMapPoint)},
            {"GENERAL", "UnitsKM", b(s.unitsKM)},
            {"EMERGENCY", "Key", n(s.panicKey)},
            {"EMERGENCY", "UsePanicKey", b(s.usePanicKey)},
            {"GENERAL", "FontSize", n(s.fontSize)},
            {"EMERGENCY", "Delay", n(s.emgDelay)},
        });
    });
}

// Steps 10 and 11: the marked devices, through the same openers as at start-up. The GPS inputs and the
// satellite terminal (whose messages can carry positions) go in an order that closes the input no longer
// used before the one now used is opened.
void Form2::reopen() {
    const RestartMarks m = restarts_;
    PortOpeners& o = s_.openers;
    auto step = [&](bool mark, auto&& f) {
        if (mark) guarded(s_.log, "optionsOK", f);
    };
    // The bearers in the openers' order; each is re-opened when a box of its own tab changed.
    const std::vector<BearerModule> bearers = o.bearerModules();
    auto marked = [&m](std::int32_t number) {
        switch (number) {
            case bearer::Sat:
                return m.pdt;
            case bearer::Internet:
                return m.internet;
            case bearer::RF:
                return m.rf;
            case bearer::GS:
                return m.gs;
            case bearer::Iridium:
                return m.iridium;
            default:
                return false;
        }
    };
    auto reopenSat = [&] {
        for (const BearerModule& b : bearers)
            if (b.number == bearer::Sat) step(marked(b.number), [&] { b.open(); });
    };
    if (s_.settings.gpsActive) {
        step(m.gps, [&] { o.tryUDPGPS(); });
        reopenSat();
        step(m.gps, [&] { o.tryCOM2(); });
    } else if (s_.settings.gpsUDPActive) {
        reopenSat();
        step(m.gps, [&] { o.tryCOM2(); });
        step(m.gps, [&] { o.tryUDPGPS(); });
    } else {
        step(m.gps, [&] { o.tryCOM2(); });
        step(m.gps, [&] { o.tryUDPGPS(); });
        reopenSat();
    }
    for (const BearerModule& b : bearers)
        if (b.number != bearer::Sat) step(marked(b.number), [&] { b.open(); });
    step(m.map && bool(s_.initMap), [&] { s_.initMap(); });
}

}  // namespace tarvik

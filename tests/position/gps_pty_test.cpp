// The serial GPS over a real pseudo-terminal, the port named through [PORTS] in Tarvik.ini: the set-up
// sentences on the wire, sentences read back, and the receiver vanishing.

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <fstream>

#include "platform/sercomm.h"
#include "core/settingsstore.h"
#include "gps_rig.h"
#include "position/gpsinputs.h"
#include "support/pty.h"

namespace tarvik {
namespace {

// A pseudo-terminal whose slave is reached as COM2 through a Tarvik.ini in a temporary folder.
struct PtyGps {
    QTemporaryDir dir;
    test::Pty pty;
    test::GpsRig rig;
    serCOMM port{[this](const std::string& name) { return comPortDevice(rig.settings.iniFile, name); }};
    test::ManualTimer timer5;
    GpsSerialReader reader{port, timer5, rig.settings, rig.log, rig.gps};

    PtyGps() {
        rig.settings.iniFile = dir.filePath("Tarvik.ini").toStdString();
        std::ofstream(rig.settings.iniFile) << "[PORTS]\r\nCOM2=" << pty.slavePath << "\r\n";
        rig.settings.gpsActive = true;
        rig.gps.setGpsPort(&port);
    }
    std::string readMaster(std::size_t want) { return pty.receive(want); }
    // Waits (at most 2 s) until the port holds n unread bytes.
    void waitForInput(std::size_t n) {
        for (int i = 0; i < 400 && port.CommInQueue() < static_cast<int>(n); ++i)
            usleep(5000);
    }
    void writeMaster(const std::string& s) { ASSERT_TRUE(pty.send(s)); }
};

TEST(GpsOverPty, SetUpSentencesGoOutByteForByte) {
    PtyGps p;
    p.port.CommOpen("\\\\.\\COM2", "4800,n,8,1");
    p.rig.gps.resetGPS(false);
    std::string expected;
    for (const std::string& s : test::kSetupSentences)
        expected += s;
    EXPECT_EQ(p.readMaster(expected.size()), expected);
}

TEST(GpsOverPty, SentencesSplitAcrossReadsReachTheFix) {
    PtyGps p;
    p.port.CommOpen("\\\\.\\COM2", "4800,n,8,1");
    p.reader.start();
    std::string rmc = test::nmea("GPRMC,120000,A,4530.000,N,00300.000,W,10.0,90.0,150126,,") + "\r\n";
    // The pseudo-terminal hands the bytes over on its own time (a busy machine can take longer than any
    // fixed wait): each receive tick runs once they are all queued at the port.
    const std::string first = "noise" + rmc.substr(0, 20);
    p.writeMaster(first);
    p.waitForInput(first.size());
    p.timer5.fire();
    EXPECT_FALSE(p.rig.gps.currentFix.valid);
    p.writeMaster(rmc.substr(20));
    p.waitForInput(rmc.size() - 20);
    p.timer5.fire();
    EXPECT_TRUE(p.rig.gps.currentFix.valid);
    EXPECT_DOUBLE_EQ(p.rig.gps.currentFix.latitude, 45.5);
    EXPECT_DOUBLE_EQ(p.rig.gps.currentFix.longitude, -3.0);
}

TEST(GpsOverPty, AVanishedReceiverIsReportedOnceAndThePortClosed) {
    PtyGps p;
    p.port.CommOpen("\\\\.\\COM2", "4800,n,8,1");
    p.reader.start();
    p.pty.closeMaster();
    p.timer5.fire();
    p.timer5.fire();
    EXPECT_EQ(p.rig.log.lines,
              std::vector<std::string>{
                  "<ERROR> GPS COM port error. Port may have been removed or driver update required"});
    EXPECT_FALSE(p.timer5.isActive());
    EXPECT_FALSE(p.port.CommIsOpen());
}

}  // namespace
}  // namespace tarvik

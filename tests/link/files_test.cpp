// The file layer of the stores: the in-memory files the fuzz targets use behave as the real ones for
// everything the outbox, the settings file, the waypoint file and the receive file do, and a link over
// them keeps its outbox across a restart without touching the disk.
#include "core/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/waypoints.h"
#include "link/outbox.h"
#include "linkfixture.h"

namespace tarvik {
namespace {

// What one run of the stores' operations leaves, through a given file layer in a given folder.
struct Outcome {
    // These are what each append returned; markSent takes the first one back to find its record
    // again.
    std::int32_t first = 0, second = 0, third = 0;  // record positions
    outbox::Scan scanned;
    std::size_t cut = 0;
    std::optional<std::string> ini, missing;
    bool removed = false, removedAgain = false;

    // The sizes are compared before the loop, so indexing the other scan by i stays in range.
    // Records match only if status, position, data and message number all agree.
    bool operator==(const Outcome& o) const {
        if (scanned.records.size() != o.scanned.records.size()) return false;
        for (std::size_t i = 0; i < scanned.records.size(); ++i) {
            const outbox::Record &a = scanned.records[i], &b = o.scanned.records[i];
            if (a.status != b.status || a.position != b.position || a.data != b.data ||
                a.messageNumber != b.messageNumber)
                return false;
        }
        return first == o.first && second == o.second && third == o.third && cut == o.cut && ini == o.ini &&
               missing == o.missing && removed == o.removed && removedAgain == o.removedAgain;
    }
};

// Runs one fixed sequence of store operations, so the Outcome of two file layers can be compared
// field by field. The folder must end in a separator because file names are simply appended to it.
// The expectations inside apply to whichever layer is passed in.
Outcome runStores(Files& files, const std::string& folder) {
    Outcome out;
    outbox::File box(folder + "outbox.dat", files);
    out.first = box.append(*outbox::encode(outbox::kPending, 3, 0, 1, Bytes{190, 1, 2, 3}));
    out.second = box.append(*outbox::encode(outbox::kSent, 4, 7, 2, Bytes{191}));
    out.third = box.append(*outbox::encode(outbox::kPending, 10, 0, 3, Bytes(40, 0x5A)));
    // Rewrites the status of a record already stored: the first one went in as kPending and must
    // load as kSent, while the third stays kPending.
    box.markSent(out.first);
    box.markSent(10000);  // past the end: left alone
    // A torn tail, as a power cut in an append leaves it, is cut off by the next load.
    EXPECT_EQ(files.append(folder + "outbox.dat", Bytes{1, 30, 0}), 0);
    // The load has to follow the torn append, since its cutBytes is the evidence that the three
    // stray bytes were dropped and the three whole records kept.
    const outbox::File::Loaded loaded = box.load();
    EXPECT_EQ(loaded.result, outbox::File::Read::Ok);
    out.scanned = loaded.scan;
    out.cut = loaded.cutBytes;

    files.replace(folder + "Tarvik.ini", "[GENERAL]\r\nDeviceID=1.200.7\r\n");
    int calls = 0;
    // The callback throws in the middle of the replacement, standing in for an interruption. The
    // new text must not show up afterwards.
    EXPECT_THROW(files.replace(folder + "Tarvik.ini", "lost",
                               [&] {
                                   ++calls;
                                   throw std::runtime_error("interrupted");
                               }),
                 std::runtime_error);
    // Proves that the callback really ran, so the surviving old contents are not just the result
    // of a replace that never got that far.
    EXPECT_EQ(calls, 1);
    out.ini = files.readWhole(folder + "Tarvik.ini");  // the old contents, whole
    out.missing = files.readWhole(folder + "none.ini");

    EXPECT_EQ(files.append(folder + "data.in", toBytes("ab")), 0);
    EXPECT_EQ(files.append(folder + "data.in", toBytes("cd")), 0);
    EXPECT_EQ(files.createIfMissing(folder + "data.in"), 0);  // an existing file keeps its bytes
    EXPECT_EQ(files.readWhole(folder + "data.in"), std::optional<std::string>("abcd"));

    // Both results go into the Outcome and are only compared between the layers, not checked
    // against a fixed value here.
    out.removed = box.remove();
    out.removedAgain = box.remove();  // gone already counts as removed
    EXPECT_EQ(files.readWhole(folder + "outbox.dat"), std::nullopt);
    box.markSent(1);  // a missing file stays missing
    EXPECT_EQ(files.readWhole(folder + "outbox.dat"), std::nullopt);
    return out;
}

TEST(FileLayer, MemoryFilesGiveWhatTheRealFilesGive) {
    test::TempFolder folder;
    MemoryFiles memory;
    const Outcome disk = runStores(posixFiles(), folder.path.string() + "/");
    const Outcome inMemory = runStores(memory, "/tarvik/");
    // Equality alone would also hold if both layers were wrong in the same way, so the checks
    // below pin the actual values on the in-memory result.
    EXPECT_TRUE(disk == inMemory);
    ASSERT_EQ(inMemory.scanned.records.size(), 3u);
    EXPECT_EQ(inMemory.scanned.records[0].status, outbox::kSent);
    EXPECT_EQ(inMemory.scanned.records[2].status, outbox::kPending);
    // The torn tail was the three bytes 1, 30, 0.
    EXPECT_EQ(inMemory.cut, 3u);
    EXPECT_EQ(inMemory.ini, std::optional<std::string>("[GENERAL]\r\nDeviceID=1.200.7\r\n"));
    EXPECT_EQ(test::readFile(folder.path / "data.in"), *memory.find("/tarvik/data.in"));
}

TEST(FileLayer, LinkOverMemoryFilesKeepsItsOutboxAndWaypointsAcrossARestartOffTheDisk) {
    test::TempFolder folder;
    MemoryFiles memory;
    const std::string box = folder.path.string() + "/outbox.dat";
    GpsFix fix;
    {
        // The inner scope destroys this rig before the second one starts, so the memory object is
        // all that carries state across the restart.
        test::LinkRig rig(folder.path);
        // The files are swapped before start, so that start-up already works on memory and leaves
        // the folder empty.
        rig.link->useFiles(memory);
        rig.start();
        rig.link->queueStartupReport(fix);
        rig.link->queuePollResponse(fix);
        rig.waypoints.addWaypoint(42);
        ASSERT_TRUE(saveWaypoints(rig.waypoints, rig.settings.appFolder, rig.log, memory));
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path));  // nothing reached the disk
    ASSERT_NE(memory.find(box), nullptr);

    test::LinkRig again(folder.path);
    again.link->useFiles(memory);
    again.start();
    // The second rig queued neither the start-up report nor the poll response, so entries 1 and 2
    // can only come from the outbox held in memory.
    EXPECT_EQ(test::usedEntries(*again.link),
              (std::vector<std::pair<int, std::int32_t>>{{0, 0}, {1, 1}, {2, 2}}));
    loadWaypoints(again.waypoints, again.settings.appFolder, again.log, memory);
    ASSERT_EQ(again.waypoints.count(), 1);
    // The first waypoint sits at index 1, not 0.
    EXPECT_EQ(again.waypoints.wayPoints[1].id, 42);
    // Comparing the whole log also shows that reading the outbox and the waypoints back raised no
    // error line.
    EXPECT_EQ(again.log.lines, std::vector<std::string>{"<BUFFER> Device Reset"});
}

TEST(FileLayer, FailuresOfMemoryFilesReachEachStoresErrorLine) {
    test::TempFolder folder;
    MemoryFiles memory;
    test::LinkRig rig(folder.path);
    rig.settings.rxFile = rig.settings.appFolder + "data.in";
    rig.link->useFiles(memory);
    // The settings store is given the memory files separately from the link; without this
    // WriteSetting would not meet the failure set below.
    rig.store.useFiles(memory);
    // Failures are keyed by full path, so each key must equal the path its store builds, including
    // rxFile above. They are set before start so that the outbox read at start-up fails too.
    for (const std::string name : {"outbox.dat", "Tarvik.ini", "data.in", "waypoint.dat"})
        memory.failures[rig.settings.appFolder + name] = EACCES;
    rig.start();

    rig.link->queueStartupReport(GpsFix{});
    EXPECT_FALSE(rig.store.WriteSetting("GENERAL", "MsgFile", "x"));
    EXPECT_FALSE(rig.link->appendToRxFile(toBytes("abc")));
    EXPECT_FALSE(saveWaypoints(rig.waypoints, rig.settings.appFolder, rig.log, memory));
    // The system's error text differs between platforms, so it is looked up instead of written
    // out.
    const std::string denied = std::strerror(EACCES);
    // The exact list fixes the order and number of lines: a failure logged twice, or not at all,
    // breaks the test. The two outbox lines carry no system error text, unlike the other three.
    EXPECT_EQ(rig.log.lines, (std::vector<std::string>{
                                 "<BUFFER> Device Reset",
                                 "<ERROR> Could not read outbox '" + rig.settings.appFolder + "outbox.dat'",
                                 "<ERROR> Could not open outbox '" + rig.settings.appFolder + "outbox.dat'",
                                 "<ERROR> WriteSetting (" + denied + ")",
                                 "<WARNING> Could not write transparent link file '" + rig.settings.rxFile +
                                     "' (" + denied + ")",
                                 "<ERROR> saveWaypoints (" + denied + ")",
                             }));
}

}  // namespace
}  // namespace tarvik

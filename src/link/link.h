#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/clock.h"
#include "core/gpsfix.h"
#include "core/eventlog.h"
#include "core/files.h"
#include "core/settings.h"
#include "core/settingsstore.h"
#include "core/timehelpers.h"
#include "core/waypoints.h"
#include "link/bearer.h"
#include "link/dispatch.h"
#include "link/frames.h"
#include "link/linkports.h"
#include "link/linkrecord.h"
#include "link/msgrecord.h"

namespace tarvik {

namespace outbox {
class File;
}

// The file-transfer sender as the link sees it: whether a transfer runs (it counts as one more urgent
// item waiting), and the server's file-transfer replies.
class FileTransferReplies {
public:
    virtual ~FileTransferReplies() = default;
    virtual bool transferRunning() const = 0;
    // The parser's item from the kind byte 252 to the end of the frame set, with the bearer's name.
    virtual void fileTransferReply(std::string_view bearer, const Bytes& reply) = 0;
};

// The message link protocol's state for the whole run: the message store and its outbox file, the frame
// layer's slots and tables, the five bearers' link records and the active bearer, and the flags and
// counters the main window and the reporting rules read. The transmit scheduler, the acknowledgement
// handler and the inbound parser work on these members; the platform, the bearers, the main window and
// positioning are reached through the references given at construction; the bearers are added once,
// before start-up opens their ports.
class Link {
public:
    Link(Settings& settings, TimeHelpers& time, Random& random, EventLog& log, WaypointTable& waypoints,
         PagerPort& pager, LinkWindow& window, LinkPositioning& positioning)
        : settings_(settings),
          time_(time),
          random_(random),
          log_(log),
          waypoints_(waypoints),
          pager_(pager),
          window_(window),
          positioning_(positioning) {}

    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // The file system of the outbox and the transparent link's receive file: the real one unless a test or
    // fuzz target gives another (which must outlive the link).
    void useFiles(Files& files) { files_ = &files; }

    // ---- link records and bearer choice ----

    // Adds a bearer; the link keeps them in their order of preference (and of probing), whatever the
    // order they are added in. A bearer number without a bearer is never chosen. A bearer numbered beyond
    // the five gets a link record of its own here; adding the same bearer again changes nothing.
    void addBearer(Bearer& bearer);
    // The bearer with that number (bearer::Sat ...), or nullptr.
    Bearer* bearerFor(std::int32_t number) const;

    // Initial values of the five link records; no active bearer. Once, before any port is opened.
    void initLinks();
    // Recomputes activeModem from the link records; on a change the new bearer's retransmission time-out
    // and minimum gap become 0, so the scheduler's next pass sends over it at once.
    void chooseActive();
    // The record of a bearer number (bearer::Sat ...), or nullptr for none.
    LinkRecord* linkRecord(std::int32_t bearer);
    const LinkRecord* linkRecord(std::int32_t bearer) const;
    // The record of a bearer name passed to the parser ("Sat", "Internet", "RF", "GS", "Iridium", or an
    // added bearer's own name).
    LinkRecord* linkRecord(std::string_view bearerName);

    // ---- frame layer ----

    // Appends send slot `slot`'s frame to txBuffer and lowers `room` by its size: the data frame (header,
    // length byte, the fragment), or the three-byte cancel frame while the slot is cancelled (a Server IP
    // Settings message sends its data frame even then). A priority-0 message flips the slot's alternating
    // bit before every transmission, so each looks new to the server; the toggle bit flips after it.
    void addFrame(std::int32_t slot, std::int32_t& room);

    // ---- message store ----

    // Queues one message for the server; see the message store notes in link.cpp. `type` 0..255,
    // `eventCode` (low 8 bits used), `text` after the report fields (or the whole body of a message that is
    // not a report), `priority` 0..10, `store` also keeps it in the outbox file, `displayText` is shown in
    // the message view on delivery. Returns the queued entry's serial (its identity for the whole run, kept
    // by a merge), or 0 when nothing could be queued.
    std::uint64_t formBlock(std::int32_t type, std::int32_t eventCode, const Bytes& text,
                            std::int32_t pagerNumber, std::int32_t priority, const GpsFix& fix, bool store,
                            const std::string& displayText);

    // Withdraws the queued message with that serial (the driver's Cancel): frees its entry and, when a
    // fragment of it is in flight, takes it out of flight and cancels every send slot that carries it, so
    // the server is told. Nothing when it is gone already.
    void withdrawMessage(std::uint64_t serial);

    // Start-up: clears the send state, puts the Device Reset message into entry 0 and send slot 0, and
    // reloads the pending records of the outbox file into entries 1 and up.
    void sendStart();

    // The outbox side of a delivery, after the delivered entry has been freed: marks the delivered record
    // sent; when no stored message is left in the table, first loads the file's other pending records (an
    // evicted message's, those that did not fit the table at start-up) into the table, and deletes the
    // file instead when it holds none. While a frame set is being parsed the records its
    // acknowledgements deliver are gathered and written with one sync when the frame set is done.
    void outboxDelivered(std::int32_t fileOffset);

    // ---- inbound frame parser ----

    // The single entry for everything the server sends: one frame set unwrapped by a bearer receiver,
    // with the bearer's name ("Sat", "Internet", "RF", "GS", "Iridium"); fromBackup for Internet and
    // Globalstar frame sets from the previous server address, from which only the server-address messages
    // are taken and nothing is stamped or acknowledged. See parser.cpp.
    void parse(std::string_view bearer, const Bytes& data, bool fromBackup);

    // ---- inbound message dispatcher ----

    // Carries out one complete message from the current server (type byte first); `retry` is true for a
    // repeated last fragment. Appends its log texts to `out`, sets the rejected flag and requests a reply.
    void dispatchMessage(const Bytes& message, bool retry, DispatchResult& out);
    // Carries out one data frame's message from the previous server address: only the server-address
    // messages are taken from there.
    void backupDispatch(const Bytes& message, DispatchResult& out);
    // Queues the reply that a dispatch requested; the parser calls it after the frame's log line.
    void sendReply(const DispatchResult& result);

    // ---- server messages: settings, server address, waypoints, replies and texts ----

    // What the dispatcher reaches besides the parts given at construction: the settings file, the
    // waypoint file with the Reporting dialog's list, and the sound and screen wake of a server text.
    // Connected once, before the first frame set arrives; a message that needs a part that is not
    // connected logs "<ERROR> parse (...)".
    void connectServerMessages(SettingsStore& store, LinkWaypoints& waypointFile, LinkAlerts& alerts) {
        store_ = &store;
        waypointFile_ = &waypointFile;
        alerts_ = &alerts;
    }

    // The replies to the server's requests: each logs its "<BUFFER> " line and queues its message (not
    // kept in the outbox). Failures are logged under the builder's name.
    void sendSettings();                 // type 32: the reporting settings now in force
    void sendServerIP();                 // type 36: the server addresses, priority 10
    void sendEngine();                   // type 28: 23 zero bytes
    void sendCanned(std::int32_t code);  // type 4: the code's low byte and "Not Supported"
    void sendWaypointList();             // type 8: the waypoint IDs in table order
    void sendWaypoint(std::int32_t id);  // type 6: the waypoint record, or the ID and 12 zero bytes

    // Appends `data` as raw bytes to the transparent-link receive file (rxFile), which is created when
    // missing. A failure logs "<WARNING> Could not write transparent link file '<path>' (<reason>)" and
    // returns false.
    bool appendToRxFile(const Bytes& data);

    // ---- transmit scheduler ----

    // One pass of the transmit scheduler, run by every 200 ms tick: drops stale entries, builds one frame
    // set in txBuffer from the pending acknowledgements and the frames of the four send slots, hands it to
    // the active bearer's sender, keeps the bearer's retransmission time-out, its gap between sends and its
    // failure after three unanswered frame sets, and probes the failed bearers. See scheduler.cpp.
    void doSend();
    // Counts what is waiting (queuedItems, queuedUrgent, queuedSlots); run by the tick after doSend.
    void countOutbox();
    // Whether send slot `frame.slot` still holds, unacknowledged, the frame that a frame set carried (same
    // message, fragment and alternating bit; a cancel frame still awaiting its acknowledgement).
    bool stillCarries(const CarriedFrame& frame) const;

    // ---- acknowledgement delivery ----

    // The server acknowledged send slot `slot`'s frame: a cancel ends, an intermediate fragment lets the
    // scheduler move on, a last fragment delivers its message (entry freed, outbox record marked sent or
    // the file deleted, the delivery logged and a display text shown). Failures are skipped silently.
    void slotAcked(std::int32_t slot);

    // ---- inbound frame parser (parse: above) ----

    // A file-transfer reply (kind byte 252 first, to the end of the frame set) for the file-transfer sender;
    // dropped while none is connected.
    void fileTransferReply(std::string_view bearer, const Bytes& reply);
    // The file-transfer sender, connected once by its constructor.
    void connectFileTransfer(FileTransferReplies& sender) { fileTransfer_ = &sender; }
    bool fileTransferRunning() const { return fileTransfer_ && fileTransfer_->transferRunning(); }
    // Transparent-link data (kind byte 254 first, to the end of the frame set) for the receive file.
    void transparentReceive(std::string_view bearer, const Bytes& data);

    // Runs just before the parser hands a message to the dispatcher (`fromBackup`: to the backup
    // dispatch). Empty in the program; tests watch the parser's output there.
    std::function<void(const Bytes& message, bool retry, bool fromBackup)> beforeDispatch;

    // The start-up event report: type 155, text byte 4, priority 3, kept in the outbox.
    void queueStartupReport(const GpsFix& fix);
    // The tick's answer to a server poll: reads and clears pollRequest.
    bool takePollRequest();
    // The poll response: a position report (type 190) of priority 2, kept in the outbox.
    void queuePollResponse(const GpsFix& fix);

    // "outbox.dat" in the program folder.
    std::string outboxPath() const { return settings_.appFolder + "outbox.dat"; }
    // True while the outbox file holds pending records that were never loaded (more than the table had
    // room for, or a file that could not be read): the file must then be kept.
    bool outboxHoldsUnloaded() const { return outboxHoldsUnloaded_; }

    // The largest frame set the unit may send with the configured bearers.
    std::int32_t frameSetMaximum() const { return maxFrameSet(settings_); }

    // The message number that follows n: after 2,147,483,647 comes 0.
    static constexpr std::int32_t nextMessageNumber(std::int32_t n) { return n == 2147483647 ? 0 : n + 1; }

    // ---- state ----

    MsgTable msgTable;
    std::int32_t msgCounter = 0;      // the last message number given out
    std::uint64_t serialCounter = 0;  // the last message serial given out
    bool startPending = false;        // the Device Reset of start-up has not been delivered yet

    std::array<SlotRecord, kSlots> sendSlots;
    std::array<SeqRecord, kSlots> ackTable;  // an entry with ack set is an acknowledgement to send
    std::array<RxSlot, kSlots> rxSlots;
    std::array<Bytes, kSlots> rxAssembly;  // the message being joined on each sequence number
    // The longest message joined from the server's fragments. No server message needs more than a few
    // hundred bytes; 32767 is the most a message's length can be wherever the link counts it (a 16-bit
    // signed count: the outbox record's length field, a datagram's length), and it keeps what four
    // endless streams of continuations can hold to 128 KiB.
    static constexpr std::size_t kMaxJoinedMessage = 32767;
    Bytes txBuffer;                        // the frame set under construction

    // How far the message on each receive sequence number has been joined: nothing usable yet (start-up),
    // a first fragment taken and the last one awaited, a whole message (a retried last fragment dispatches
    // it again), a continuation fragment that came without its first fragment, or a message dropped for
    // growing past kMaxJoinedMessage (its further fragments are acknowledged and not joined).
    enum class RxJoin : std::uint8_t { None, Joining, Complete, Orphan, TooLong };
    std::array<RxJoin, kSlots> rxJoin{};

    // Which slots' frames the last frame set handed to a bearer carried.
    SentFrameSet lastSent;

    LinkRecord satLink, internetLink, rfLink, gsLink, iridiumLink;
    std::int32_t activeModem = bearer::None;

    // Counted by the scheduler's outbox statistics each tick.
    std::int32_t queuedItems = 0, queuedUrgent = 0, queuedSlots = 0;

    bool pollRequest = false;  // the server asked for a position
    std::int32_t lastTag11 = 0, lastTag12 = 0;


protected:
    float now() { return time_.clock().secondsSinceMidnight(); }

    Settings& settings_;
    TimeHelpers& time_;
    Random& random_;
    EventLog& log_;
    WaypointTable& waypoints_;
    PagerPort& pager_;
    LinkWindow& window_;
    LinkPositioning& positioning_;

private:
    int chooseEntry(std::int32_t type, std::int32_t priority, bool& merge);
    void storeEntry(MsgRecord& entry, std::int32_t supersededRecord);
    void lowerProbeDelays(std::int32_t priority);
    void reloadOutbox();
    // Loads the pending records of the outbox file that are not in `delivered` into the free entries, as
    // many as fit (the rest, or a file that cannot be read, set outboxHoldsUnloaded_); true when the file
    // holds any such record.
    bool loadOutbox(outbox::File& file, const std::vector<std::int32_t>& delivered);

    // Scheduler steps (scheduler.cpp).
    struct PassFlags;
    bool gateOpen(std::int32_t bearer) const;
    void expireEntries();
    void checkSlots(std::int32_t maximum);
    void failActiveBearer();
    void sendSlotFrame(std::int32_t slot, std::int32_t& room, PassFlags& flags);
    void resendAdvanceAndFill(std::int32_t& room, PassFlags& flags);
    std::int32_t nextEntry() const;
    void handOver(PassFlags& flags, std::int32_t gateBearer);
    void probeFailedBearers();
    void probe(Bearer& bearer);

    Files* files_ = &posixFiles();
    std::vector<Bearer*> bearers_;     // in order of preference
    std::vector<Bearer*> probeOrder_;  // the bearers that are probed, in probing order
    // The link records of added bearers numbered beyond the five (whose records are the members above).
    std::map<std::int32_t, LinkRecord> addedRecords_;

    // Parser steps (parser.cpp).
    void stampBearer(std::string_view bearer, std::uint8_t kind, bool dataFrame);
    bool parseDataFrame(std::string_view bearer, const Bytes& data, std::size_t& p, const SeqRecord& h,
                        bool fromBackup);
    void queueAck(const SeqRecord& h);

    std::vector<CarriedFrame> carried_;  // frames added to txBuffer in the current pass

    bool outboxHoldsUnloaded_ = false;
    // Records delivered by the frame set being parsed, marked sent on disk when it is done.
    bool gatherDeliveries_ = false;
    std::vector<std::int32_t> deliveredRecords_;
    void writeDeliveries(const std::vector<std::int32_t>& fileOffsets);

    // ---- server messages (dispatcher.cpp, textmessage.cpp) ----
    void applySettings(const Bytes& message);
    void applyServerAddresses(const Bytes& message, bool movePrevious);
    void applyWaypoint(const Bytes& message);
    void receiveText(const Bytes& message, bool retry, DispatchResult& out);
    SettingsStore& settingsStore();
    LinkWaypoints& waypointFile();

    SettingsStore* store_ = nullptr;
    LinkWaypoints* waypointFile_ = nullptr;
    LinkAlerts* alerts_ = nullptr;
    FileTransferReplies* fileTransfer_ = nullptr;
};

}  // namespace tarvik

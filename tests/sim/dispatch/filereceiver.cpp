/*
 * Receives a file from the unit one frame at a time, keeping a single running transfer in
 * `current_` and answering through `reply_`. `frame()` picks the handler by the second byte:
 * `start()` replaces the running transfer, and `data()` checks a block and passes it to
 * `Transfer::store()`. Both end in `acknowledge()`, which works out the gap-free prefix, sends the
 * reply and finishes the file once the prefix reaches the announced size. A start frame must come
 * first, since a block whose number doesn't match `current_` is only reported.
 */
#include "dispatch/filereceiver.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "dispatch/framing.h"

namespace dispatchsim {
namespace {

// The caller must have checked that `at + 2` lies inside `b`. Least significant byte first: 10 27
// 00 gives 0x002710 = 10000.
std::uint32_t le24(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16;
}

// Bits 24 and up are dropped. The values sent here stay within a transfer's size, which itself
// came from three bytes, so they fit.
void putLe24(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
}

// A file name that stays inside the folder it is written to.
std::string safeName(const Bytes& name) {
    std::string s(name.begin(), name.end());
    // Replacing the slashes turns "../a" into ".._a", a plain name in the save folder.
    for (char& c : s)
        if (c == '/' || c == '\0') c = '_';
    // "." and ".." hold no slash and so survive the loop, but they name folders, not files.
    if (s.empty() || s == "." || s == "..") s = "unnamed";
    return s;
}

}  // namespace

void FileReceiver::setLoss(int percent, unsigned seed) {
    // Reseeding restarts the sequence, so the same seed, percentage and run of data frames lose
    // the same blocks again.
    lossPercent_ = std::clamp(percent, 0, 100);
    loss_.seed(seed);
}

void FileReceiver::frame(const Bytes& p) {
    if (p.size() < 2) {
        report([&] { return Record("file-bad").set("what", "frame too short").hex("hex", p); });
        return;
    }
    if (p[1] == 0x01)
        start(p);
    else if (p[1] == 0x02)
        data(p);
    else
        report([&] { return Record("file-bad").set("what", "unknown frame kind").hex("hex", p); });
}

void FileReceiver::start(const Bytes& p) {
    // 03 01 NN SIZE(3) NAME 00
    if (p.size() < 7 || p.back() != 0x00) {
        report([&] { return Record("file-bad").set("what", "start frame without its name's end").hex("hex", p); });
        return;
    }
    // The length check guarantees six fixed bytes and the closing zero, so a 7-byte frame gives an
    // empty name.
    Transfer t;
    t.number = p[2];
    t.size = le24(p, 3);
    t.name.assign(p.begin() + 6, p.end() - 1);
    // Compared before `current_` is replaced. The result goes only into the record: a repeated
    // start frame still throws away what was received.
    const bool again = current_ && current_->number == t.number && current_->size == t.size &&
                       current_->name == t.name;
    report([&] { return Record("file-start")
               .set("number", t.number)
               .set("size", static_cast<std::int64_t>(t.size))
               .hex("name", t.name)
               .set("text", printable(t.name))
               .set("again", again); });
    // This must follow the report, which reads `t`, and precede `acknowledge()`, which works on
    // `current_`. A file of size 0 is completed by that call, with no data frame needed.
    current_ = std::move(t);
    acknowledge();
}

void FileReceiver::data(const Bytes& p) {
    // 03 02 NN OFFSET(3) LEN(2) BYTES CRC(2)
    if (p.size() < 10) {
        report([&] { return Record("file-bad").set("what", "data frame too short").hex("hex", p); });
        return;
    }
    const int number = p[2];
    const std::uint32_t offset = le24(p, 3);
    const std::size_t length = static_cast<std::size_t>(p[6] | p[7] << 8);
    // Eight bytes before the block and two of CRC after it: a length of 512 needs a frame of
    // exactly 522 bytes. The reads below rely on this.
    if (p.size() != 10 + length) {
        report([&] { return Record("file-bad").set("what", "data frame length").set("offset", static_cast<std::int64_t>(offset))
                   .set("len", length).set("size", p.size()); });
        return;
    }
    // At 25 percent, remainders 0..24 are dropped. The generator advances only for well-formed
    // frames and while loss is on; a dropped frame gets no reply, so the unit sees the same
    // silence as after a real loss.
    if (lossPercent_ > 0 && static_cast<int>(loss_() % 100) < lossPercent_) {
        report([&] { return Record("file-lost").set("offset", static_cast<std::int64_t>(offset)).set("len", length); });
        return;
    }
    const Bytes block(p.begin() + 8, p.begin() + 8 + static_cast<std::ptrdiff_t>(length));
    const std::uint16_t crc = static_cast<std::uint16_t>(p[8 + length] << 8 | p[9 + length]);
    auto record = [&] {
        Record r("file-data");
        r.set("number", number).set("offset", static_cast<std::int64_t>(offset)).set("len", length);
        return r;
    };
    if (!current_ || number != current_->number) {
        report([&] { return record().set("bad", "no such transfer"); });
        return;
    }
    if (crc != crc16(block)) {
        report([&] { return record().set("bad", "checksum"); });
        return;
    }
    Transfer& t = *current_;
    // Offsets are 1-based, so 0 is caught first, before `offset - 1` could wrap around. With size
    // 1000, offset 513 and length 488 end exactly at 1000 and pass; length 489 is refused.
    if (offset < 1 || offset - 1 + length > t.size) {
        // The empty frame after the last block sits at size + 1; anything else beyond the end is wrong.
        if (!(length == 0 && offset == t.size + 1)) {
            report([&] { return record().set("bad", "beyond the announced size"); });
            return;
        }
    }
    // A repeated block adds 0 fresh bytes but is still acknowledged, so a unit that missed the
    // earlier reply can move on.
    const std::size_t fresh = t.store(offset - 1, block);
    report([&] { return record().set("fresh", fresh); });
    acknowledge();
}

// Needs `current_` to be set. The prefix is computed anew from the ranges at each call.
void FileReceiver::acknowledge() {
    Transfer& t = *current_;
    // Touching ranges are merged by `store()`, so the range starting at 0, if there is one, is the
    // whole prefix.
    auto first = t.received.find(0);
    t.prefix = first == t.received.end() ? 0 : first->second;
    // A gap after the prefix with something received beyond it: ask for the gap.
    const auto next = t.received.upper_bound(t.prefix);
    // With size 1000 and ranges [0,200) and [500,700), the prefix is 200 and the gap ends at 500,
    // so the reply asks for 300 bytes from 201. Only the first gap is requested. With nothing
    // beyond the prefix, `gapEnd` equals the size and no range is added.
    const std::uint32_t gapEnd = next == t.received.end() ? t.size : next->first;
    Bytes content{3, static_cast<std::uint8_t>(t.number)};
    putLe24(content, t.prefix);
    std::int64_t from = 0, length = 0;
    if (gapEnd < t.size) {
        from = t.prefix + 1;
        length = gapEnd - t.prefix;
        putLe24(content, static_cast<std::uint32_t>(from));
        putLe24(content, static_cast<std::uint32_t>(length));
    }
    report([&] { return Record("file-reply")
               .set("code", 3)
               .set("number", t.number)
               .set("count", static_cast<std::int64_t>(t.prefix))
               .set("from", from)
               .set("resend", length); });
    // Sent before the completion work, so the last acknowledgement does not wait for the file to
    // be written.
    if (reply_) reply_(content);
    if (t.prefix == t.size && !t.complete) {
        // Recorded once; a repeated final frame is acknowledged again but not counted again.
        t.complete = true;
        t.data.resize(t.size);  // an empty file has received nothing
        std::string path;
        if (!saveFolder.empty()) {
            path = saveFolder + "/" + safeName(t.name);
            // An existing file of the same name is overwritten. If the stream has failed by the
            // check below, the record carries an empty path, but the transfer still counts as
            // complete.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(t.data.data()), static_cast<std::streamsize>(t.data.size()));
            if (!out) path.clear();
        }
        report([&] { return Record("file-complete")
                   .set("number", t.number)
                   .hex("name", t.name)
                   .set("text", printable(t.name))
                   .set("size", static_cast<std::int64_t>(t.size))
                   .set("crc", static_cast<std::int64_t>(crc16(t.data)))
                   .set("path", path); });
        // A copy: `current_` stays in place so that late repeats of the final frames are still
        // answered.
        completed_.push_back(t);
    }
}

std::size_t FileReceiver::Transfer::store(std::uint32_t first, const Bytes& block) {
    if (block.empty()) return 0;
    const auto end = static_cast<std::uint32_t>(first + block.size());
    // A block may arrive ahead of a gap; the bytes skipped over are zero until their own block
    // comes.
    if (data.size() < end) data.resize(end);
    std::copy(block.begin(), block.end(), data.begin() + first);
    // Merge [first, end) with the ranges it overlaps or touches, counting the bytes it adds.
    std::uint32_t from = first, to = end;
    std::size_t already = 0;
    // The range before this one starts at or before `first` and may reach into the block or touch
    // it, so it is checked separately.
    auto it = received.upper_bound(first);
    if (it != received.begin() && std::prev(it)->second >= first) --it;
    while (it != received.end() && it->first <= to) {
        // The overlap is measured against the block itself, not the growing merged range. With
        // [0,100) and [150,300) stored, block [80,180) overlaps by 20 + 30, so 50 of its 100 bytes
        // are new and one range [0,300) remains.
        const std::uint32_t lo = std::max(it->first, first), hi = std::min(it->second, end);
        if (hi > lo) already += hi - lo;
        from = std::min(from, it->first);
        to = std::max(to, it->second);
        it = received.erase(it);
    }
    received.emplace(from, to);
    return block.size() - already;
}

// Changes nothing in the transfer itself; the received ranges are reset only when a new start
// frame arrives. It also works after completion, as `current_` is kept.
bool FileReceiver::requestRestart() {
    if (!current_) return false;
    Bytes content{4, static_cast<std::uint8_t>(current_->number)};
    putLe24(content, current_->prefix);
    report([&] { return Record("file-reply").set("code", 4).set("number", current_->number); });
    if (reply_) reply_(content);
    return true;
}

}  // namespace dispatchsim

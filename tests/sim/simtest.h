#pragma once

// Helpers shared by the simulator's tests: a record collector and the independent CRC checker.

#include <QProcess>
#include <QStringList>
#include <string>
#include <vector>

#include "dispatch/bytes.h"
#include "dispatch/record.h"

namespace dispatchsim::test {

// Keeps every record the simulator emits.
struct Records {
    std::vector<Record> all;

    RecordSink sink() {
        return [this](const Record& r) { all.push_back(r); };
    }
    std::vector<Record> of(const std::string& ev) const {
        std::vector<Record> out;
        for (const Record& r : all)
            if (r.ev == ev) out.push_back(r);
        return out;
    }
    std::size_t count(const std::string& ev) const { return of(ev).size(); }
    void clear() { all.clear(); }
};

// CRC-16/AUG-CCITT of each input, computed by python3-crcmod; empty when the checker cannot run.
inline std::vector<unsigned> crcmodAugCcitt(const std::vector<Bytes>& inputs) {
    QStringList args{"-c",
                     "import sys, crcmod.predefined\n"
                     "f = crcmod.predefined.mkCrcFun('crc-aug-ccitt')\n"
                     "for h in sys.argv[1:]:\n"
                     "    print(f(bytes.fromhex(h[1:])))\n"};
    for (const Bytes& in : inputs)
        args << QString::fromStdString("x" + toHex(in));
    QProcess python;
    python.start("/usr/bin/python3", args);
    if (!python.waitForFinished(20000) || python.exitCode() != 0) return {};
    std::vector<unsigned> out;
    for (const QByteArray& line : python.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty()) out.push_back(line.trimmed().toUInt());
    return out;
}

}  // namespace dispatchsim::test

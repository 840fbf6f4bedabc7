// SIGTERM, SIGINT and SIGHUP turned into a request on the event loop: the first of each kind is taken, the
// default action comes back for the next one, and a signal the starter ignores stays ignored.
#include "platform/terminationsignals.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <csignal>

namespace tarvik {
namespace {

struct SavedDisposition {
    explicit SavedDisposition(int s) : signalNumber(s) { sigaction(s, nullptr, &saved); }
    ~SavedDisposition() { sigaction(signalNumber, &saved, nullptr); }
    int signalNumber;
    struct sigaction saved;
};

void (*handlerOf(int s))(int) {
    struct sigaction current;
    sigaction(s, nullptr, &current);
    return current.sa_handler;
}

TEST(TerminationSignals, EachSignalBecomesOneRequestAndThenHasItsDefaultActionAgain) {
    for (int s : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(s);
        SavedDisposition keep(s);
        std::signal(s, SIG_DFL);
        TerminationSignals termination;
        ASSERT_TRUE(termination.installed());
        QSignalSpy spy(&termination, &TerminationSignals::terminationRequested);
        ASSERT_EQ(std::raise(s), 0);  // the process goes on
        ASSERT_TRUE(spy.wait(5000));
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), s);
        EXPECT_EQ(handlerOf(s), SIG_DFL);  // a second one would end the program
    }
}

TEST(TerminationSignals, AnIgnoredSignalStaysIgnoredAndTheOthersAreTaken) {
    SavedDisposition keepHup(SIGHUP), keepTerm(SIGTERM), keepInt(SIGINT);
    std::signal(SIGHUP, SIG_IGN);  // as under nohup
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    {
        TerminationSignals termination;
        QSignalSpy spy(&termination, &TerminationSignals::terminationRequested);
        EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
        std::raise(SIGHUP);
        std::raise(SIGTERM);
        ASSERT_TRUE(spy.wait(5000));
        EXPECT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), SIGTERM);
    }
    // Gone, it leaves the default actions and the ignored signal as they were.
    EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
    EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL);
    EXPECT_EQ(handlerOf(SIGINT), SIG_DFL);
}

}  // namespace
}  // namespace tarvik

// One running instance per program folder: the lock and the handover socket in the user's own runtime
// folder, the handover itself, and a lock held by a process that does not answer.
#include "platform/singleinstance.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

namespace tarvik {
namespace {

// Sets an environment variable (or removes it, for a null value) for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QString& value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
        old_ = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, QFile::encodeName(value));
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// The warnings of the single-instance category while the object lives.
class Warnings {
public:
    Warnings() { previous_ = qInstallMessageHandler(&Warnings::handle); }
    ~Warnings() { qInstallMessageHandler(previous_); }
    static QStringList& lines() {
        static QStringList l;
        return l;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtWarningMsg && QByteArray(context.category) == "tarvik.instance") lines() << text;
    }
    QtMessageHandler previous_;
};

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// Each test has a runtime folder and a temporary folder of its own.
struct SingleInstanceTest : ::testing::Test {
    QTemporaryDir runtime, temp, program;
    ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.path()};
    ScopedEnv tmpdir{"TMPDIR", temp.path()};
    Warnings warnings;

    void SetUp() override { Warnings::lines().clear(); }
    // "tarvik-" and the first 16 hex digits of the SHA-1 of the program folder's canonical path.
    static QString key(const QString& folder) {
        const QByteArray hash =
            QCryptographicHash::hash(QDir(folder).canonicalPath().toUtf8(), QCryptographicHash::Sha1);
        return QStringLiteral("tarvik-") + QString::fromLatin1(hash.toHex().left(16));
    }
};

TEST_F(SingleInstanceTest, SecondClaimOnTheSameFolderFailsAndWakesTheFirst) {
    SingleInstance first(program.path());
    ASSERT_TRUE(first.claim());
    QSignalSpy spy(&first, &SingleInstance::activationRequested);
    SingleInstance second(program.path());
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(second.handedOver());
    EXPECT_TRUE(spy.count() == 1 || spy.wait(2000));

    QTemporaryDir other;
    SingleInstance elsewhere(other.path());
    EXPECT_TRUE(elsewhere.claim());
    EXPECT_TRUE(Warnings::lines().isEmpty());
}

// The lock and its socket live in $XDG_RUNTIME_DIR, where no other user can make or hold them, never in
// the temporary folder that every user shares.
TEST_F(SingleInstanceTest, TheLockAndItsSocketLiveInTheUsersRuntimeFolder) {
    SingleInstance first(program.path());
    ASSERT_TRUE(first.claim());
    const QString name = key(program.path());
    EXPECT_TRUE(QFile::exists(QDir(runtime.path()).filePath(name + ".lock")));
    EXPECT_TRUE(S_ISSOCK(modeOf(QDir(runtime.path()).filePath(name))));
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList());
}

// Without $XDG_RUNTIME_DIR the folder is "tarvik-<uid>" in the temporary folder, made for this user alone;
// a folder of that name that is another user's, or a link, is not used, and the terminal starts with a
// warning instead.
TEST_F(SingleInstanceTest, WithoutXdgRuntimeDirAFolderOfTheUsersOwn) {
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", QString());
    const QString own = QDir(temp.path()).filePath(QStringLiteral("tarvik-%1").arg(::getuid()));
    {
        SingleInstance first(program.path());
        ASSERT_TRUE(first.claim());
        EXPECT_EQ(modeOf(own) & 07777, 0700u);
        EXPECT_TRUE(QFile::exists(QDir(own).filePath(key(program.path()) + ".lock")));
        SingleInstance second(program.path());
        EXPECT_FALSE(second.claim());
        EXPECT_TRUE(second.handedOver());
    }
    // Ours but open to others: made private again.
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0777), 0);
    {
        SingleInstance again(program.path());
        EXPECT_TRUE(again.claim());
        EXPECT_EQ(modeOf(own) & 07777, 0700u);
    }
    EXPECT_TRUE(Warnings::lines().isEmpty());

    // A link in its place (to a folder someone else could use) is not followed.
    ASSERT_TRUE(QDir(own).removeRecursively());
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), own));
    {
        SingleInstance linked(program.path());
        EXPECT_TRUE(linked.claim());  // starts, without the check
        EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                  QStringList());
    }
    ASSERT_EQ(Warnings::lines().size(), 1);
    EXPECT_TRUE(Warnings::lines()[0].startsWith("No runtime folder of this user's own"))
        << Warnings::lines()[0].toStdString();
    ASSERT_TRUE(QFile::remove(own));

    if (::getuid() != 0) GTEST_SKIP() << "making another user's folder needs root";
    ASSERT_TRUE(QDir().mkdir(own));
    ASSERT_EQ(::chown(QFile::encodeName(own).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0700), 0);
    SingleInstance theirs(program.path());
    EXPECT_TRUE(theirs.claim());
    EXPECT_EQ(QDir(own).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
    EXPECT_EQ(Warnings::lines().size(), 2);
}

// A process that holds the lock but does not answer on the socket (hung, or no terminal at all): the start
// ends, and says why.
TEST_F(SingleInstanceTest, ALockHeldWithoutAnAnswerIsReported) {
    const QString lock = QDir(runtime.path()).filePath(key(program.path()) + ".lock");
    const int held = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    SingleInstance second(program.path());
    EXPECT_FALSE(second.claim());
    EXPECT_FALSE(second.handedOver());
    ::close(held);
    ASSERT_EQ(Warnings::lines().size(), 1);
    EXPECT_EQ(Warnings::lines()[0], "Another process holds the lock " + lock + " but does not answer on " +
                                        QDir(runtime.path()).filePath(key(program.path())) +
                                        "; this start ends without a window");
}

// The lock goes with the instance, however it ends; the file it lived in stays behind and holds nothing.
TEST_F(SingleInstanceTest, TheLockEndsWithTheInstanceNotWithItsFile) {
    auto first = std::make_unique<SingleInstance>(program.path());
    ASSERT_TRUE(first->claim());
    first.reset();
    EXPECT_TRUE(QFile::exists(QDir(runtime.path()).filePath(key(program.path()) + ".lock")));

    SingleInstance next(program.path());
    EXPECT_TRUE(next.claim());
    QSignalSpy spy(&next, &SingleInstance::activationRequested);
    SingleInstance another(program.path());
    EXPECT_FALSE(another.claim());
    EXPECT_TRUE(spy.count() == 1 || spy.wait(2000));
}

TEST_F(SingleInstanceTest, AnyOtherMessageIsIgnored) {
    SingleInstance first(program.path());
    ASSERT_TRUE(first.claim());
    QSignalSpy spy(&first, &SingleInstance::activationRequested);
    QLocalSocket socket;
    socket.connectToServer(QDir(runtime.path()).filePath(key(program.path())));
    ASSERT_TRUE(socket.waitForConnected(1000));
    socket.write("tarvik-activate-please\n");
    socket.waitForBytesWritten(500);
    EXPECT_FALSE(spy.wait(500));
}

}  // namespace
}  // namespace tarvik

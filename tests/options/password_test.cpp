// The settings password: its stored form and check, the prompt at a settings dialog's OK and the change
// dialog, on the offscreen platform with the real settings store.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <fstream>
#include <sstream>

#include "app/storesettingsio.h"
#include "core/settingsstore.h"
#include "support/fakes.h"
#include "support/modal.h"
#include "ui/dialogs/frminfo.h"
#include "ui/dialogs/frmnewpass.h"
#include "ui/dialogs/frmpass.h"
#include "ui/dialogs/settingspassword.h"

namespace tarvik {
namespace {

const QString kWord = QStringLiteral("Fleet 7 Öl");

// ---- the stored form ----------------------------------------------------------------------------------

TEST(StoredForm, IsPrintableBoundedSaltedAndOneWay) {
    const std::string one = hashSettingsPassword(kWord);
    const std::string two = hashSettingsPassword(kWord);
    EXPECT_NE(one, two);  // a new salt each time
    for (const std::string& h : {one, two}) {
        EXPECT_TRUE(isPasswordHash(h));
        EXPECT_LE(h.size(), 127u);
        EXPECT_EQ(h.rfind(kPasswordMarker, 0), 0u);
        for (char c : h)
            EXPECT_TRUE(c > ' ' && c < 0x7F) << h;
        EXPECT_EQ(h.find("Fleet"), std::string::npos);
        EXPECT_TRUE(checkSettingsPassword(h, kWord));
    }
}

// The key derivation against outside figures: RFC 7914's PBKDF2-HMAC-SHA256 vector (two blocks) and
// Python's hashlib.pbkdf2_hmac for 4096 rounds.
TEST(StoredForm, KeyDerivationMatchesThePublishedVectors) {
    EXPECT_EQ(pbkdf2Sha256("passwd", "salt", 1, 64).toHex(),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    EXPECT_EQ(pbkdf2Sha256("password", "salt", 4096, 32).toHex(),
              "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
    EXPECT_EQ(pbkdf2Sha256("password", "salt", 4096, 20).toHex(), "c5e478d59288c841aa530db6845c4c8d962893a0");
}

// A settings file with the password kWord set as the program writes it (tests/data/settings/password.ini),
// read through the settings store: the stored form opens with that password and no other.
TEST(StoredForm, StoredFileStillChecks) {
    Settings settings;
    settings.iniFile = std::string(TARVIK_TESTDATA_DIR) + "/settings/password.ini";
    test::RecordingLog log;
    SettingsStore store{settings, log};
    const std::string stored = store.GetSettingStr("GENERAL", "Settings", "");
    EXPECT_TRUE(isPasswordHash(stored)) << stored;
    EXPECT_TRUE(checkSettingsPassword(stored, kWord));
    for (const QString& other : {QStringLiteral("Fleet 7 öl"), QStringLiteral("Fleet 7 Öl "), QString()})
        EXPECT_FALSE(checkSettingsPassword(stored, other)) << other.toStdString();
    EXPECT_TRUE(log.lines.empty());
}

TEST(StoredForm, CheckTable) {
    const std::string hashed = hashSettingsPassword(QStringLiteral("Secret"));
    // A value with the marker and the length whose salt and digest do not decode matches nothing.
    std::string broken = hashed;
    broken[kPasswordMarker.size() + 3] = '!';
    struct Case {
        std::string stored;
        QString typed;
        bool passes;
    };
    const Case cases[] = {
        {"", "", true},
        {"", "1", false},  // a Cancel without a password never opens a guarded OK
        {"", "x", false},
        {hashed, "Secret", true},
        {hashed, "secret", false},
        {hashed, "Secret ", false},
        {hashed, "", false},
        {hashed, QString::fromStdString(hashed), false},
        {broken, "Secret", false},
        {broken, QString::fromStdString(broken), false},
        // Clear text of an earlier version: exact, letter case and blanks count.
        {"Secret", "Secret", true},
        {"Secret", "SECRET", false},
        {"Secret", "Secret ", false},
        {"Secret", "Secre", false},
        {"p\xE4ss", QStringLiteral("päss"), true},      // Windows-1252 bytes
        {"p\xC3\xA4ss", QStringLiteral("päss"), true},  // UTF-8 from a file edited here
        {"p\xE4ss", QStringLiteral("pass"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkSettingsPassword(c.stored, c.typed), c.passes)
            << c.stored << " / " << c.typed.toStdString();
}

// ---- the prompt -----------------------------------------------------------------------------------------

struct Prompt : ::testing::Test {
    test::RecordingLog log;
    test::RecordingBeeper beeper;
    QDialog options;  // the guarded dialog
    std::string stored = hashSettingsPassword(QStringLiteral("Secret"));

    void SetUp() override {
        options.resize(300, 200);
        options.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&options));
    }

    // Shows the gate over `options` and runs `act` on the prompt once it is up.
    bool ask(std::function<void(frmPass*)> act) {
        test::whenModalShown([act](QDialog* d) {
            auto* p = qobject_cast<frmPass*>(d);
            ASSERT_NE(p, nullptr);
            act(p);
        });
        return askSettingsPassword(&options, stored, log, beeper);
    }
};

TEST_F(Prompt, NoPasswordAsksNothing) {
    stored.clear();
    bool shown = false;
    QTimer watch;  // closes any prompt that comes up (and goes with the test)
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            shown = true;
            w->close();
        }
    });
    watch.start(5);
    EXPECT_TRUE(askSettingsPassword(&options, stored, log, beeper));
    QTest::qWait(30);
    EXPECT_FALSE(shown);
}

TEST_F(Prompt, TheRightPasswordPassesAndIsNotKept) {
    QPointer<frmPass> seen;
    EXPECT_TRUE(ask([&](frmPass* p) {
        seen = p;
        EXPECT_EQ(p->windowTitle(), QStringLiteral("Password"));
        EXPECT_EQ(p->Label1->text(), QStringLiteral("Enter Password"));
        EXPECT_TRUE(p->Text1->hasFocus());
        EXPECT_TRUE(p->Text1->text().isEmpty());
        EXPECT_FALSE(p->Label2->isVisible());
        QTest::keyClicks(p->Text1, "Secret");
        QTest::keyClick(p->Text1, Qt::Key_Return);  // Enter presses OK
    }));
    EXPECT_TRUE(seen.isNull());  // the prompt, and the entry with it, are gone
    EXPECT_TRUE(beeper.beeps.empty());
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(Prompt, AWrongEntryKeepsThePromptOpenUntilCorrected) {
    for (const char* wrong : {"secret", "Secret "}) {
        beeper.beeps.clear();
        EXPECT_TRUE(ask([&](frmPass* p) {
            QTest::keyClicks(p->Text1, wrong);
            p->Command1->click();
            EXPECT_TRUE(p->isVisible());
            EXPECT_TRUE(p->Label2->isVisible());
            EXPECT_EQ(p->Label2->text(), QStringLiteral("Invalid Password"));
            EXPECT_EQ(p->Text1->text(), QString::fromLatin1(wrong));  // the entry stays as typed
            EXPECT_EQ(beeper.beeps, std::vector<Beep>{Beep::Information});
            // Typing hides the error text; the corrected entry passes.
            QTest::keyClick(p->Text1, Qt::Key_Home);
            QTest::keyClick(p->Text1, Qt::Key_Delete);
            EXPECT_FALSE(p->Label2->isVisible());
            p->Text1->setText(QStringLiteral("Secret"));
            p->Command1->click();
        })) << wrong;
    }
    EXPECT_TRUE(log.lines.empty());  // a wrong entry is no failure of the program
}

TEST_F(Prompt, CancelEscAndTheCloseBoxRefuse) {
    enum class How { Cancel, Esc, CloseBox };
    for (How how : {How::Cancel, How::Esc, How::CloseBox}) {
        EXPECT_FALSE(ask([how](frmPass* p) {
            QTest::keyClicks(p->Text1, "Secret");  // even the right entry counts for nothing
            switch (how) {
                case How::Cancel:
                    p->Command2->click();
                    break;
                case How::Esc:
                    QTest::keyClick(p->Text1, Qt::Key_Escape);
                    break;
                case How::CloseBox:
                    p->windowHandle()->close();
                    break;
            }
        }));
    }
}

TEST_F(Prompt, PassAfterEachEnding) {
    // The prompt object on its own: what a caller reads after each way of ending it.
    for (bool withPassword : {true, false}) {
        std::string s = withPassword ? stored : std::string();
        frmPass p(s, log, beeper, &options);
        test::whenModalShown([&](QDialog*) { p.Command2->click(); });
        p.exec();
        EXPECT_EQ(p.Pass, withPassword ? QString() : QStringLiteral("1"));
        test::whenModalShown([&](QDialog*) { p.windowHandle()->close(); });
        p.exec();
        EXPECT_EQ(p.Pass, QString());
    }
    // A new showing after a wrong entry and Cancel starts empty, the error text hidden.
    frmPass p(stored, log, beeper, &options);
    test::whenModalShown([&](QDialog*) {
        QTest::keyClicks(p.Text1, "nope");
        p.Command1->click();
        p.Command2->click();
    });
    p.exec();
    bool checked = false;
    test::whenModalShown([&](QDialog*) {
        EXPECT_TRUE(p.Text1->text().isEmpty());
        EXPECT_FALSE(p.Label2->isVisible());
        checked = true;
        p.Command2->click();
    });
    p.exec();
    EXPECT_TRUE(checked);
}

TEST_F(Prompt, AClearTextPasswordOfAnEarlierVersionStillOpens) {
    stored = "Old pass";
    EXPECT_TRUE(ask([](frmPass* p) {
        QTest::keyClicks(p->Text1, "Old pass");
        p->Command1->click();
    }));
    EXPECT_FALSE(ask([](frmPass* p) {
        QTest::keyClicks(p->Text1, "old pass");
        p->Command1->click();
        EXPECT_TRUE(p->Label2->isVisible());
        p->Command2->click();
    }));
}

// ---- the change dialog -----------------------------------------------------------------------------------

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct Change : ::testing::Test {
    QTemporaryDir dir;
    test::RecordingLog log;
    test::RecordingBeeper beeper;
    Settings settings;
    SettingsStore store{settings, log};
    StoreSettingsIO io{store};
    QDialog options;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        settings.iniFile = dir.filePath(QStringLiteral("Tarvik.ini")).toStdString();
        options.resize(300, 200);
        options.show();
    }

    // Sets the stored password as start-up would have read it from the file.
    void start(const std::string& stored) {
        if (!stored.empty()) {
            ASSERT_TRUE(store.WriteSetting("GENERAL", "Settings", stored));
        }
        settings.settingsPassword = store.GetSettingStr("GENERAL", "Settings", "");
    }
    std::string inFile() { return store.GetSettingStr("GENERAL", "Settings", ""); }

    // Opens the change dialog over `options`, types the three boxes and presses OK; `after` runs while
    // the dialog is still open after that OK (it must close the dialog if the OK did not).
    void change(const char* oldPw, const char* newPw, const char* repeat,
                std::function<void(frmNewPass*)> after = {}) {
        frmNewPass d(settings, io, log, beeper, &options);
        test::whenModalShown([&](QDialog*) {
            QTest::keyClicks(d.Text1, oldPw);
            QTest::keyClick(d.Text1, Qt::Key_Tab);
            QTest::keyClicks(d.Text2, newPw);
            QTest::keyClick(d.Text2, Qt::Key_Tab);
            QTest::keyClicks(d.Text3, repeat);
            QTest::keyClick(d.Text3, Qt::Key_Return);
            if (after) after(&d);
        });
        d.exec();
    }
};

TEST_F(Change, SetChangeAndRemove) {
    start("");
    change("", "Secret", "Secret");
    EXPECT_TRUE(isPasswordHash(settings.settingsPassword));
    EXPECT_EQ(inFile(), settings.settingsPassword);
    EXPECT_EQ(readFile(settings.iniFile).find("Secret"), std::string::npos);  // never in the clear
    EXPECT_TRUE(checkSettingsPassword(settings.settingsPassword, QStringLiteral("Secret")));

    // The same password again: the same password, another text.
    const std::string first = settings.settingsPassword;
    change("Secret", "Secret", "Secret");
    EXPECT_NE(settings.settingsPassword, first);
    EXPECT_TRUE(checkSettingsPassword(settings.settingsPassword, QStringLiteral("Secret")));

    // Right old password, new and repeat empty: no password any more.
    change("Secret", "", "");
    EXPECT_EQ(settings.settingsPassword, "");
    EXPECT_EQ(inFile(), "");
    EXPECT_NE(readFile(settings.iniFile).find("Settings="), std::string::npos);
    EXPECT_TRUE(beeper.beeps.empty());
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(Change, AWrongOldPasswordChangesNothing) {
    start(hashSettingsPassword(QStringLiteral("Secret")));
    const std::string before = settings.settingsPassword;
    // Both wrong: only the old password is reported; its box is selected for correction.
    change("secret", "New", "new", [&](frmNewPass* d) {
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(d->Label2->isVisible());
        EXPECT_FALSE(d->Label5->isVisible());
        EXPECT_TRUE(d->Text1->hasFocus());
        EXPECT_EQ(d->Text1->selectionStart(), 0);
        EXPECT_EQ(d->Text1->selectionLength(), 6);
        EXPECT_EQ(beeper.beeps, std::vector<Beep>{Beep::Information});
        QTest::keyClick(d->Text1, Qt::Key_End);
        QTest::keyClick(d->Text1, Qt::Key_Backspace);  // typing hides the red text
        EXPECT_FALSE(d->Label2->isVisible());
        d->Command2->click();
    });
    EXPECT_EQ(settings.settingsPassword, before);
    EXPECT_EQ(inFile(), before);
}

TEST_F(Change, ARepetitionThatDiffersInLetterCaseChangesNothing) {
    start(hashSettingsPassword(QStringLiteral("Secret")));
    const std::string before = settings.settingsPassword;
    change("Secret", "NewOne", "newone", [&](frmNewPass* d) {
        EXPECT_TRUE(d->isVisible());
        EXPECT_FALSE(d->Label2->isVisible());
        EXPECT_TRUE(d->Label5->isVisible());
        EXPECT_EQ(d->Label5->text(), QStringLiteral("Password Incorrect"));
        EXPECT_TRUE(d->Text3->hasFocus());
        EXPECT_EQ(d->Text3->selectionLength(), 6);
        EXPECT_EQ(beeper.beeps, std::vector<Beep>{Beep::Information});
        // Corrected, the same dialog takes it.
        d->Text3->setText(QStringLiteral("NewOne"));
        EXPECT_FALSE(d->Label5->isVisible());
        d->Command1->click();
    });
    EXPECT_NE(settings.settingsPassword, before);
    EXPECT_TRUE(checkSettingsPassword(settings.settingsPassword, QStringLiteral("NewOne")));
    EXPECT_EQ(inFile(), settings.settingsPassword);
}

TEST_F(Change, AClearTextPasswordIsReplacedByTheHashForm) {
    start("Legacy");
    change("legacy", "x", "x", [](frmNewPass* d) {
        EXPECT_TRUE(d->Label2->isVisible());
        d->Command2->click();
    });
    EXPECT_EQ(settings.settingsPassword, "Legacy");
    change("Legacy", "Fresh", "Fresh");
    EXPECT_TRUE(isPasswordHash(inFile()));
    EXPECT_EQ(readFile(settings.iniFile).find("Legacy"), std::string::npos);
    EXPECT_TRUE(checkSettingsPassword(settings.settingsPassword, QStringLiteral("Fresh")));
}

TEST_F(Change, CancelEscAndCloseBoxChangeNothingAndTheNextOpeningStartsEmpty) {
    start(hashSettingsPassword(QStringLiteral("Secret")));
    const std::string before = settings.settingsPassword;
    frmNewPass d(settings, io, log, beeper, &options);
    int round = 0;
    std::function<void(QDialog*)> step = [&](QDialog*) {
        EXPECT_TRUE(d.Text1->text().isEmpty() && d.Text2->text().isEmpty() && d.Text3->text().isEmpty());
        EXPECT_FALSE(d.Label2->isVisible());
        EXPECT_TRUE(d.Text1->hasFocus());
        QTest::keyClicks(d.Text1, "Secret");
        d.Text2->setText(QStringLiteral("a"));
        d.Text3->setText(QStringLiteral("a"));
        if (round == 0) d.Command2->click();
        if (round == 1) QTest::keyClick(d.Text3, Qt::Key_Escape);
        if (round == 2) d.windowHandle()->close();
    };
    for (round = 0; round < 3; ++round) {
        test::whenModalShown(step);
        d.exec();
    }
    EXPECT_EQ(settings.settingsPassword, before);
    EXPECT_EQ(inFile(), before);
}

TEST_F(Change, ASettingsFileThatCannotBeWrittenKeepsTheOldPassword) {
    start(hashSettingsPassword(QStringLiteral("Secret")));
    const std::string before = settings.settingsPassword;
    const std::string fileBefore = readFile(settings.iniFile);
    store.beforeReplace = [] { throw std::runtime_error("No space left on device"); };
    for (const char* next : {"Other", ""}) {  // a new password, and removing it
        QString message;
        bool stillOpen = false;
        frmNewPass d(settings, io, log, beeper, &options);
        test::whenModalShown([&](QDialog*) {
            QTest::keyClicks(d.Text1, "Secret");
            d.Text2->setText(QString::fromLatin1(next));
            d.Text3->setText(QString::fromLatin1(next));
            // The OK runs into the failure and shows its message over the dialog.
            test::whenModalShown(
                [&](QDialog* box) {
                    auto* info = qobject_cast<frmInfo*>(box);
                    ASSERT_NE(info, nullptr);
                    message = info->Label1->text();
                    info->Command1->click();
                },
                &d);
            d.Command1->click();
            stillOpen = d.isVisible();
            d.Command2->click();
        });
        d.exec();
        EXPECT_EQ(message, QStringLiteral("Could not save the settings password")) << next;
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(settings.settingsPassword, before);
        EXPECT_EQ(readFile(settings.iniFile), fileBefore);
        EXPECT_TRUE(log.containsPrefix("<ERROR> WriteSetting (No space left on device)"));
    }
}

// A settings file that an administrator made read-only takes no new password, also when root runs the
// terminal; the dialog says so and the old password stays in force.
TEST_F(Change, AReadOnlySettingsFileKeepsTheOldPasswordAndSaysSo) {
    start(hashSettingsPassword(QStringLiteral("Secret")));
    const std::string before = settings.settingsPassword;
    const std::string fileBefore = readFile(settings.iniFile);
    ASSERT_EQ(::chmod(settings.iniFile.c_str(), 0444), 0);
    QString message;
    frmNewPass d(settings, io, log, beeper, &options);
    test::whenModalShown([&](QDialog*) {
        QTest::keyClicks(d.Text1, "Secret");
        d.Text2->setText(QStringLiteral("Other"));
        d.Text3->setText(QStringLiteral("Other"));
        test::whenModalShown(
            [&](QDialog* box) {
                auto* info = qobject_cast<frmInfo*>(box);
                ASSERT_NE(info, nullptr);
                message = info->Label1->text();
                info->Command1->click();
            },
            &d);
        d.Command1->click();
        d.Command2->click();
    });
    d.exec();
    EXPECT_EQ(message, QStringLiteral("Could not save the settings password"));
    EXPECT_EQ(settings.settingsPassword, before);
    EXPECT_EQ(readFile(settings.iniFile), fileBefore);
}

}  // namespace
}  // namespace tarvik

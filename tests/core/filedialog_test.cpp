// The file dialog wrapper and the Send File chooser, driven on the offscreen platform.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "core/filedialog.h"
#include "ui/dialogs/filedialogs.h"
#include "support/modal.h"

namespace tarvik {
namespace {

using test::whenModalShown;

// A failed ASSERT leaves only this helper, not the calling test, though the failure is still
// recorded. The file is closed when f goes out of scope.
void touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// Types a name into the dialog and presses its Open/Save button.
void typeAndAccept(QDialog* d, const QString& name) {
    // The object name belongs to Qt's own dialog widget, so this lookup depends on the dialog not
    // being the platform's native one.
    auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
    // Return in the name field accepts the dialog, so the helper works for opening and saving
    // without looking for a button.
    QTest::keyClick(edit, Qt::Key_Return);
}

TEST(FileDialogText, FiltersAndNulTexts) {
    using namespace std::string_literals;
    // A filter is a run of description and pattern pairs, each text closed by a NUL. The s suffix
    // matters: a plain literal would end at its first NUL. Without a pattern argument, "*.*" is
    // used.
    EXPECT_EQ(addFilter("", "All Files (*.*)"), "All Files (*.*)\0*.*\0"s);
    EXPECT_EQ(addFilter(addFilter("", "Text", "*.txt"), "Logs", "*.log;*.old"),
              "Text\0*.txt\0Logs\0*.log;*.old\0"s);
    // The text is cut at the first NUL, comes back whole when there is none, and is empty when the
    // NUL comes first.
    EXPECT_EQ(textBeforeNull("C:\\a.txt\0\0\0"s), "C:\\a.txt");
    EXPECT_EQ(textBeforeNull("no nul"), "no nul");
    EXPECT_EQ(textBeforeNull(""), "");
    EXPECT_EQ(textBeforeNull("\0after"s), "");

    // The second pattern is ragged on purpose: split at the semicolons, its pieces lose their
    // outer spaces and the empty one after the last semicolon is dropped, leaving two masks.
    auto entries = splitFilter(addFilter(addFilter("", "All Files (*.*)"), "Logs", " *.log ; *.old;"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].description, "All Files (*.*)");
    EXPECT_EQ(entries[0].masks, std::vector<std::string>{"*"});  // every file, also without a dot
    EXPECT_EQ(entries[1].masks, (std::vector<std::string>{"*.log", "*.old"}));
    // Ragged filters: a description without a pattern, an empty pattern, the closing double NUL.
    EXPECT_TRUE(splitFilter("").empty());
    EXPECT_TRUE(splitFilter("Text"s).empty());
    EXPECT_TRUE(splitFilter("Text\0\0"s).empty());
    // After the pair for A an empty text ends the list, so the pair for B behind it is not read
    // and one entry remains.
    EXPECT_EQ(splitFilter("A\0*.a\0\0\0B\0*.b\0"s).size(), 1u);
}

struct SendFile : ::testing::Test {
    QTemporaryDir programFolder;
    QTemporaryDir elsewhere;
    // Taken when the fixture is constructed, before SetUp and the test body, so TearDown can tell
    // whether a dialog moved the process to another folder.
    QString cwd = QDir::currentPath();
    void SetUp() override {
        // A fatal failure in SetUp makes the framework skip the test body, so no dialog opens on a
        // missing folder.
        ASSERT_TRUE(programFolder.isValid() && elsewhere.isValid());
        touch(programFolder.filePath(QStringLiteral("README")));  // no dot in the name
        touch(programFolder.filePath(QStringLiteral("outbox.dat")));
        touch(elsewhere.filePath(QStringLiteral("report.txt")));
    }
    // The current folder belongs to the whole process, and a change would reach later tests.
    // Checking here covers each test of the fixture.
    void TearDown() override { EXPECT_EQ(QDir::currentPath(), cwd); }
};

TEST_F(SendFile, CancelGivesTheEmptyText) {
    QString title, directory;
    whenModalShown([&](QDialog* d) {
        title = d->windowTitle();
        // The cast is unchecked and relies on the modal dialog being the QFileDialog that
        // chooseSendFile opens.
        directory = static_cast<QFileDialog*>(d)->directory().absolutePath();
        d->reject();
    });
    EXPECT_EQ(chooseSendFile(nullptr, programFolder.path().toStdString()), "");
    EXPECT_EQ(title, "Send File");
    // Both paths pass through absolutePath(), so they are compared in the same form.
    EXPECT_EQ(directory, QDir(programFolder.path()).absolutePath());
}

TEST_F(SendFile, EveryFileIsShownAndChosenWithItsFullPath) {
    bool dotlessShown = false;
    QString selectedFilter;
    whenModalShown([&](QDialog* d) {
        auto* fd = static_cast<QFileDialog*>(d);
        selectedFilter = fd->selectedNameFilter();
        auto* model = fd->findChild<QFileSystemModel*>();
        EXPECT_NE(model, nullptr);
        if (model) {
            // The mask given to the model is "*" although the label says "*.*"; taken literally,
            // the latter would leave out names without a dot.
            EXPECT_EQ(model->nameFilters(), QStringList{QStringLiteral("*")});
            QModelIndex readme = model->index(programFolder.filePath(QStringLiteral("README")));
            // A file system model can list a file that fails the filter as disabled, so a valid
            // index alone would not prove that README can be chosen.
            dotlessShown = readme.isValid() && (model->flags(readme) & Qt::ItemIsEnabled);
        }
        // Just the bare name is typed, so the full path expected below shows that it is resolved
        // against the folder the dialog opened in.
        typeAndAccept(d, QStringLiteral("README"));
    });
    EXPECT_EQ(chooseSendFile(nullptr, programFolder.path().toStdString()),
              programFolder.filePath(QStringLiteral("README")).toStdString());
    EXPECT_TRUE(dotlessShown);
    EXPECT_EQ(selectedFilter.toStdString(), "All Files (*.*)");  // shown as described, matching "*"
}

// The dialog is wide enough for its file list's columns: name, size, type and date modified each as wide as
// what it shows, and all of them beside the side bar of places, none cut off at the list's right edge.
TEST_F(SendFile, EveryColumnOfTheFileListShowsWhole) {
    // The long name and the size of 12345 bytes give the columns real contents to fit.
    for (const char* name : {"a rather long file name for the driver.txt", "report.csv", "photo.jpg"}) {
        QFile f(programFolder.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(12345, 'x'));
    }
    QStringList columns, cut;
    int listWidth = -1, columnsWidth = -1;
    whenModalShown([&](QDialog* d) {
        auto* tree = d->findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* model = d->findChild<QFileSystemModel*>();
        // Rejecting lets chooseSendFile return instead of waiting; the test then fails on the
        // empty column list.
        if (!tree || !model) return d->reject();
        const QModelIndex folder = model->index(programFolder.path());
        // The model reads the folder in the background. Five rows are these three files plus
        // README and outbox.dat from SetUp.
        QTest::qWaitFor([&] { return model->rowCount(folder) >= 5; }, 5000);
        QTest::qWait(200);  // the list takes the rows, the dialog its width
        QHeaderView* header = tree->header();
        for (int i = 0; i < header->count(); ++i) {
            if (header->isSectionHidden(i)) continue;
            const QString title = model->headerData(i, Qt::Horizontal).toString();
            // The width on screen must be read first, because the resize below overwrites it. A
            // column that grows was cut off; one that shrinks or stays was whole.
            columns << title;
            // What the list itself would give the column to show its contents whole.
            const int shown = header->sectionSize(i);
            tree->resizeColumnToContents(i);
            if (header->sectionSize(i) > shown)
                cut << QStringLiteral("%1 (%2 of %3 pixels)")
                           .arg(title)
                           .arg(shown)
                           .arg(header->sectionSize(i));
        }
        listWidth = tree->viewport()->width();
        // Taken after the resizing, so this is the sum of the widths the contents need, not of
        // those first shown.
        columnsWidth = header->length();
        d->reject();
    });
    chooseSendFile(nullptr, programFolder.path().toStdString());
    EXPECT_EQ(columns.size(), 4) << columns.join(", ").toStdString();
    EXPECT_TRUE(cut.isEmpty()) << cut.join(", ").toStdString();
    // Both widths start at -1, which would pass the comparison below if the measuring had never
    // run.
    EXPECT_GT(columnsWidth, 0);
    EXPECT_LE(columnsWidth, listWidth)
        << "the columns need " << columnsWidth << " pixels, the list shows " << listWidth;
}

TEST_F(SendFile, AFileInAnotherFolderLeavesTheCurrentFolderAlone) {
    // The dialog opens in the program folder, and a full path typed into it leads to a file
    // elsewhere.
    whenModalShown([&](QDialog* d) { typeAndAccept(d, elsewhere.filePath(QStringLiteral("report.txt"))); });
    EXPECT_EQ(chooseSendFile(nullptr, programFolder.path().toStdString()),
              elsewhere.filePath(QStringLiteral("report.txt")).toStdString());
    // TearDown repeats this check; here it ties a failure to the choice of a file in another
    // folder.
    EXPECT_EQ(QDir::currentPath(), cwd);
}

TEST_F(SendFile, AMissingFileIsRefusedByTheDialog) {
    bool stillOpen = false, warned = false;
    whenModalShown([&](QDialog* d) {
        // The dialog answers the missing name with a warning box of its own and stays open.
        whenModalShown(
            [&, d](QDialog* warning) {
                warned = qobject_cast<QMessageBox*>(warning) != nullptr;
                warning->reject();
                // The warning runs its own loop inside typeAndAccept, so its handler has to be in
                // place before the name is typed. The 50 ms let the warning close and control
                // return to the file dialog before its visibility is read and it is cancelled.
                QTimer::singleShot(50, d, [&, d] {
                    stillOpen = d->isVisible();
                    d->reject();
                });
            },
            d);
        typeAndAccept(d, QStringLiteral("no-such-file.dat"));
    });
    // The empty text comes from the cancel that follows the refusal, so the missing name never
    // reaches the caller.
    EXPECT_EQ(chooseSendFile(nullptr, programFolder.path().toStdString()), "");
    EXPECT_TRUE(warned);
    EXPECT_TRUE(stillOpen);
}

TEST_F(SendFile, SaveDialogAddsTheDefaultExtensionAndReportsAnotherOne) {
    std::uint32_t flags = 0;
    FileDialogRequest r;
    // The request holds a pointer, so showFileDialog reports through the caller's variable, and
    // later changes to flags apply to the same request.
    r.flags = &flags;
    r.openDialog = false;
    r.initialFolder = elsewhere.path().toStdString();
    r.filter = addFilter(addFilter("", "Text (*.txt)", "*.txt"), "All Files (*.*)");
    // The index counts from 1: 2 picks the second filter added, "All Files (*.*)", as the check on
    // the selected filter confirms.
    r.filterIndex = 2;
    r.defaultExtension = "txt";
    QString filter;
    whenModalShown([&](QDialog* d) {
        filter = static_cast<QFileDialog*>(d)->selectedNameFilter();
        typeAndAccept(d, QStringLiteral("new"));
    });
    EXPECT_EQ(showFileDialog(r), elsewhere.filePath(QStringLiteral("new.txt")).toStdString());
    // "new" has no extension and becomes "new.txt". That matches the default, so no flag is
    // raised.
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(filter.toStdString(), "All Files (*.*)");

    // Starting with a bit already set shows that the result is added to the caller's flags and
    // does not replace them. "other.dat" keeps its own extension, which differs from "txt" and
    // raises the second bit.
    flags = OFN_HIDEREADONLY;
    whenModalShown([&](QDialog* d) { typeAndAccept(d, QStringLiteral("other.dat")); });
    EXPECT_EQ(showFileDialog(r), elsewhere.filePath(QStringLiteral("other.dat")).toStdString());
    EXPECT_EQ(flags, OFN_HIDEREADONLY | OFN_EXTENSIONDIFFERENT);

    // A cancel leaves the caller's flags alone.
    flags = 0x1234;
    whenModalShown([](QDialog* d) { d->reject(); });
    EXPECT_EQ(showFileDialog(r), "");
    // The value is non-zero, so clearing the flags on a cancel would be noticed as well as setting
    // one.
    EXPECT_EQ(flags, 0x1234u);
}

}  // namespace
}  // namespace tarvik

#include "ui/dialogs/filedialogs.h"

#include <algorithm>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QTreeView>

#include "core/guard.h"

namespace tarvik {
namespace {

// The file list's columns (name, size, type, date modified) take the width of what they show, the name at
// most kMaxNameWidth pixels, and the dialog grows (never shrinks) to show them all, within the screen.
// The dialog's own columns are sized for a short sample text each, so sizes, file types and dates came out
// cut off.
constexpr int kMaxNameWidth = 400;

void fitFileColumns(QFileDialog& dialog) {
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!list) return;
    QHeaderView* header = list->header();
    header->setStretchLastSection(false);
    header->setMaximumSectionSize(kMaxNameWidth);
    for (int i = 0; i < header->count(); ++i)
        header->setSectionResizeMode(i, QHeaderView::ResizeToContents);
    QPointer<QFileDialog> guard(&dialog);
    auto* pending = new QTimer(&dialog);  // one fitting after each burst of column changes
    pending->setSingleShot(true);
    pending->setInterval(0);
    QObject::connect(header, &QHeaderView::sectionResized, pending, [pending] { pending->start(); });
    QObject::connect(pending, &QTimer::timeout, &dialog, [guard, list, header] {
        if (!guard) return;
        const int missing = header->length() - list->viewport()->width();
        if (missing <= 0) return;
        int width = guard->width() + missing;
        if (const QScreen* screen = guard->screen())
            width = std::min(width, screen->availableGeometry().width());
        if (width > guard->width()) guard->resize(width, guard->height());
    });
}

}  // namespace

std::string showFileDialog(const FileDialogRequest& r) {
    std::string chosen;
    const QString cwd = QDir::currentPath();
    silently([&] {
        const std::uint32_t flags = r.flags ? *r.flags : 0;
        QFileDialog dialog(r.owner);
        dialog.setOption(QFileDialog::HideNameFilterDetails);  // the descriptions name their own masks
        dialog.setAcceptMode(r.openDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        dialog.setFileMode(r.openDialog && (flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                                       : QFileDialog::AnyFile);
        if (!r.openDialog && !(flags & OFN_OVERWRITEPROMPT))
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setDirectory(r.initialFolder ? QString::fromStdString(*r.initialFolder) : cwd);
        if (!r.title.empty()) dialog.setWindowTitle(QString::fromStdString(r.title));

        QStringList filters;
        for (const FilterEntry& e : splitFilter(r.filter)) {
            QStringList masks;
            for (const auto& m : e.masks)
                masks << QString::fromStdString(m);
            filters << QString::fromStdString(e.description) + QStringLiteral(" (") + masks.join(u' ') +
                           QStringLiteral(")");
        }
        if (!filters.isEmpty()) {
            dialog.setNameFilters(filters);
            int index = r.filterIndex >= 1 && r.filterIndex <= filters.size() ? r.filterIndex - 1 : 0;
            dialog.selectNameFilter(filters[index]);
        }
        QString extension = QString::fromStdString(r.defaultExtension);
        while (extension.startsWith(u'.'))
            extension.remove(0, 1);
        if (!extension.isEmpty()) dialog.setDefaultSuffix(extension);
        if (!r.fileName.empty()) dialog.selectFile(QString::fromStdString(textBeforeNull(r.fileName)));
        fitFileColumns(dialog);

        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
        QString path = dialog.selectedFiles().constFirst();
        if (r.flags) {
            std::uint32_t out = flags;
            if (!extension.isEmpty() && QFileInfo(path).suffix().compare(extension, Qt::CaseInsensitive) != 0)
                out |= OFN_EXTENSIONDIFFERENT;
            *r.flags = out;
        }
        chosen = textBeforeNull(path.toStdString());
    });
    // Whatever happened inside, the process keeps its current folder.
    if (QDir::currentPath() != cwd) QDir::setCurrent(cwd);
    return chosen;
}

std::string chooseSendFile(QWidget* owner, const std::string& appFolder) {
    std::uint32_t flags = OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    FileDialogRequest r;
    r.flags = &flags;
    r.initialFolder = appFolder;
    r.filter = addFilter("", "All Files (*.*)", "*.*");
    r.title = "Send File";
    r.owner = owner;
    return textBeforeNull(showFileDialog(r));
}

}  // namespace tarvik

#include "ui/dialogs/filedialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "core/guard.h"

namespace tarvik {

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

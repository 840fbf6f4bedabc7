#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace tarvik {

// Keeps one running instance per program folder. The first start holds a lock file and listens on a
// local socket; a second start sends one fixed message there and ends. Separate installations (and tests
// running in parallel) use separate folders and so do not see each other.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& programFolder, QObject* parent = nullptr);

    // True when this process now is the one instance; false when another instance runs (it was told to
    // come to the front).
    bool claim();

    static constexpr const char* kActivateMessage = "tarvik-activate\n";

signals:
    void activationRequested();

private:
    void onNewConnection();
    bool notifyRunning();

    QString key_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

}  // namespace tarvik

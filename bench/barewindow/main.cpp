// The reference for scripts/measure: a bare Qt Widgets main window (a menu bar, a text view and a list),
// built in the same tree as the terminal, so idle cost, threads, memory and start-up can be compared with
// a window that does nothing but exist.
#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QSplitter>
#include <QTextEdit>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("E&xit"), &app, &QApplication::quit);
    window.menuBar()->addMenu(QStringLiteral("&View"))->addAction(QStringLiteral("&Messages"));
    auto* splitter = new QSplitter(Qt::Vertical);
    auto* text = new QTextEdit;
    text->setReadOnly(true);
    text->setPlainText(QStringLiteral("A text view"));
    auto* list = new QListWidget;
    list->addItems({QStringLiteral("First row"), QStringLiteral("Second row")});
    splitter->addWidget(text);
    splitter->addWidget(list);
    window.setCentralWidget(splitter);
    window.resize(733, 500);
    window.show();
    return app.exec();
}

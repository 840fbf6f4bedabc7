// Saves a picture of what an X display shows, cut to the part that differs from the empty background
// (the windows on it). Used by scripts/screenshot under Xvfb.
//   grabscreen <file.png>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: grabscreen <file.png>\n");
        return 2;
    }
    const QImage shot = app.primaryScreen()->grabWindow(0).toImage();
    const QRgb background = shot.pixel(0, 0);
    int left = shot.width(), top = shot.height(), right = -1, bottom = -1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) != background) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    if (right < 0) {
        std::fprintf(stderr, "grabscreen: the display is empty\n");
        return 1;
    }
    return shot.copy(left, top, right - left + 1, bottom - top + 1).save(QString::fromLocal8Bit(argv[1])) ? 0
                                                                                                          : 1;
}

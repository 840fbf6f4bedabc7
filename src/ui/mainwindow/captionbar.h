#pragma once

#include <QWidget>

namespace tarvik {

// A caption bar over a pane ("Messages", "Status"): the caption at 90 twips from the left and 30 from the
// top in the bar's font and the window-text colour, inside an etched frame of one-pixel lines (grey outside
// white along the top and left, white outside grey along the bottom and right).
class CaptionBar : public QWidget {
    Q_OBJECT
public:
    CaptionBar(const QString& caption, QWidget* parent, const char* name);

    const QString& caption() const { return caption_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
};

}  // namespace tarvik

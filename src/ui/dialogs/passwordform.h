#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

namespace tarvik {

// What the two password dialogs share in their layout.

// Names a control and places it at a position and size given in twips.
void placeInTwips(QWidget* w, const char* name, int left, int top, int width, int height);

// A hidden bold red label, right-aligned, that a wrong entry shows.
QLabel* errorLabel(const QString& text, QWidget* parent);

}  // namespace tarvik

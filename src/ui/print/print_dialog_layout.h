#pragma once
// The frame the label and the letter dialog share: the choices in a scroll area, a live preview
// of the first page beside them, and a size that never outgrows the screen.

#include <QSize>
#include <memory>

class QPrinter;
class QPrintPreviewWidget;
class QScrollArea;
class QWidget;

namespace kartolino {

// A frameless scroll area for the choices, named for a screen reader, so that the buttons below
// stay in reach on a small screen.
QScrollArea *choicesScrollArea(QWidget *parent);

struct FirstPagePreview {
    std::unique_ptr<QPrinter> printer; // screen resolution, full A4 page
    QPrintPreviewWidget *widget = nullptr;
};

// A preview on its own printer; its page view (which takes the focus) is named for a screen reader.
FirstPagePreview firstPagePreview(QWidget *parent);

// Sizes `dialog` to its size hint, at least `least`, but no bigger than the screen of `parent` (or
// the primary one): what does not fit scrolls.
void resizeWithinScreen(QWidget *dialog, QWidget *parent, QSize least);

} // namespace kartolino

/*
 * Gives the print dialogs their common look in three independent steps: a borderless scroll area,
 * a preview of one page, and at the end the dialog's size.
 */
#include "ui/print/print_dialog_layout.h"

#include "ui/common/accessibility.h"

#include <QGraphicsView>
#include <QGuiApplication>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>

namespace kartolino {

QScrollArea *choicesScrollArea(QWidget *parent) {
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    nameControl(scroll, QStringLiteral("Einstellungen"), QString());
    return scroll;
}

FirstPagePreview firstPagePreview(QWidget *parent) {
    FirstPagePreview preview;
    preview.printer = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
    preview.printer->setPageSize(QPageSize(QPageSize::A4));
    preview.printer->setFullPage(true);
    // The widget paints through this printer without owning it, so whoever receives the struct
    // must keep `printer` alive as long as the widget; the widget itself goes with `parent`.
    preview.widget = new QPrintPreviewWidget(preview.printer.get(), parent);
    preview.widget->setMinimumSize(160, 160);
    for (QWidget *view : preview.widget->findChildren<QGraphicsView *>())
        nameControl(view, QStringLiteral("Vorschau"),
                    QStringLiteral("Die erste Seite, wie sie gedruckt wird"));
    return preview;
}

void resizeWithinScreen(QWidget *dialog, QWidget *parent, QSize least) {
    QSize size = dialog->sizeHint().expandedTo(least);
    if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() - QSize(40, 60));
    // The minimum size hint comes last and so wins over the cap: 1366 x 768 available gives at
    // most 1326 x 708, unless the layout needs more.
    dialog->resize(size.expandedTo(dialog->minimumSizeHint()));
}

} // namespace kartolino

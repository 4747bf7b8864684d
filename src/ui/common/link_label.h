#pragma once
// A label that works as a link: underlined, blue, a pointing hand, and a click that counts like a
// button's — only when the left button comes up over the label.

#include <QObject>
#include <QSize>
#include <functional>

class QLabel;

namespace kartolino {

class LinkLabel : public QObject {
    Q_OBJECT
public:
    // Turns `label` into a link calling onClick; the object lives as the label's child.
    static LinkLabel *attach(QLabel *label, std::function<void()> onClick, bool restyle = true);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    LinkLabel(QLabel *label, std::function<void()> onClick);
    QLabel *label_;
    std::function<void()> onClick_;
};

// Moves a top-level window to the middle of its screen.
void centreOnScreen(QWidget *window);

// The most a window may measure inside its frame on its screen: the screen's free room less what a
// title bar and frame take. On a large scale factor a designed size may be more than that.
QSize roomOnScreen(const QWidget *window);

} // namespace kartolino

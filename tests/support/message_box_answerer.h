#pragma once
// Answers the program's message boxes in tests: arm it with the button to press, run the code that
// shows the box, then look at what was shown.

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

namespace kartolino::test {

struct ShownMessageBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QWidget *parent = nullptr;
};

class MessageBoxAnswerer : public QObject {
    Q_OBJECT
public:
    MessageBoxAnswerer();
    ~MessageBoxAnswerer() override;

    // Each box that appears is answered with the next button of the queue (Ok when it runs dry).
    void answer(QMessageBox::StandardButton button) { queue_ << button; }
    QList<ShownMessageBox> shown;

private:
    void poll();
    QList<QMessageBox::StandardButton> queue_;
    QTimer timer_;
};

} // namespace kartolino::test

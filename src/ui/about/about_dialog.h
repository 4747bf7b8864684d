#pragma once
// The about dialog: the maker's details, a link to its homepage and one to its reseller programme.

#include <QDialog>

QT_BEGIN_NAMESPACE
namespace Ui {
class AboutDialog;
}
QT_END_NAMESPACE

class QLabel;

namespace kartolino {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);
    ~AboutDialog() override;

    // "Über...": a fresh dialog, centred on the screen, run modally. Closing only hides it; it stays
    // a child of parent until parent goes (without a parent it is released on closing).
    static void showAbout(QWidget *parent);

public slots:
    void onHomepageClicked();
    void onResellerProgramClicked();
    void onOkClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fitLabels();

    Ui::AboutDialog *ui;
};

} // namespace kartolino

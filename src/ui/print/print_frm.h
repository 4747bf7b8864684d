#pragma once
// The print dialog: what to print (address list, the shown contact or an address label), which
// blocks each contact gets, the list's page title, the printer setup and the print button.

#include "core/contact.h"
#include "print/print_layouts.h"
#include "store/record.h"

#include <QDialog>
#include <QStringList>
#include <memory>

namespace Ui {
class TPrintFrm;
}

namespace kartolino {

class PageCanvas;
class RecordStore;

class TPrintFrm : public QDialog {
    Q_OBJECT
public:
    // `names` is the main window's name list in list order, `shown` the contact on display.
    TPrintFrm(QWidget *parent, RecordStore &store, QStringList names, Contact shown);
    ~TPrintFrm() override;

    // Creates a fresh dialog over `parent` and shows it modally; it releases itself on closing.
    static void execute(QWidget *parent, RecordStore &store, const QStringList &names,
                        const Contact &shown);

    // Draws on `canvas` instead of the current printer (not owned; nullptr restores the printer).
    void setCanvas(PageCanvas *canvas) { canvas_ = canvas; }
    // The choices the print button would use now.
    PrintChoices choices() const;

public slots:
    void FormActivate();
    void CancelBtnClick();
    void PrintBtnClick();
    void RadioButton3Click();
    void RadioButton2Click();
    void RadioButton1Click();
    void SetupBtnClick();
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    PageCanvas &canvas();
    void setOptionsEnabled(bool enabled);
    void refuseWhilePrinting();

    std::unique_ptr<Ui::TPrintFrm> ui;
    RecordStore &store_;
    QStringList names_;
    Contact shown_;
    PageCanvas *canvas_ = nullptr;
    bool activated_ = false;
    bool printing_ = false;
    bool closePending_ = false;
};

} // namespace kartolino

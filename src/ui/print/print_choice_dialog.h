#pragma once
// The print dialog: what to print (address list, the shown contact or an address label), which
// blocks each contact gets, the list's page title, the printer setup and the print button.

#include "core/contact.h"
#include "core/contact_lookup.h"
#include "print/print_layouts.h"

#include <QDialog>
#include <QStringList>
#include <memory>

namespace Ui {
class PrintChoiceDialog;
}

namespace kartolino {

class CodePage;
class PageCanvas;

// Where the print button sends the chosen layout: the printer, a preview window or a PDF file.
enum class PrintTarget { Printer, Preview, Pdf };

class PrintChoiceDialog : public QDialog {
    Q_OBJECT
public:
    // `names` is the main window's name list in list order, `lookup` finds their contacts for the
    // address list, `shown` is the contact on display; texts are printed in `codePage`.
    PrintChoiceDialog(QWidget *parent, const CodePage &codePage, QStringList names, ContactLookup lookup,
                      Contact shown);
    ~PrintChoiceDialog() override;

    // Creates a fresh dialog over `parent` and shows it modally; it releases itself on closing.
    static void execute(QWidget *parent, const CodePage &codePage, const QStringList &names,
                        ContactLookup lookup, const Contact &shown,
                        PrintTarget target = PrintTarget::Printer);

    // The print button's target; its caption tells it ("Drucken", "Vorschau", "PDF…").
    void setTarget(PrintTarget target);
    PrintTarget target() const { return target_; }

    // Draws on `canvas` instead of a canvas over the run's printer made for each job (not owned;
    // nullptr restores the printer).
    void setCanvas(PageCanvas *canvas) { canvas_ = canvas; }
    // The choices the print button would use now.
    PrintChoices choices() const;

public slots:
    void onFirstShown();
    void onCancelClicked();
    void onStartClicked();
    void onLabelChosen();
    void onShownContactChosen();
    void onAllContactsChosen();
    void onSetupClicked();
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setOptionsEnabled(bool enabled);
    void refuseWhilePrinting();

    std::unique_ptr<Ui::PrintChoiceDialog> ui;
    const CodePage &codePage_;
    QStringList names_;
    ContactLookup lookup_;
    Contact shown_;
    PageCanvas *canvas_ = nullptr;
    PrintTarget target_ = PrintTarget::Printer;
    bool activated_ = false;
    bool printing_ = false;
    bool closePending_ = false;
};

} // namespace kartolino

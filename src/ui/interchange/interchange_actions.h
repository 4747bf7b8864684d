#pragma once
// The file menu's import and export, from the file dialog to the last message box.

#include <QDialog>
#include <QString>

class QButtonGroup;
class QComboBox;
class QRadioButton;

namespace kartolino {

class AddressBook;

// Import: asks for the file when `path` is empty, reads it (in the background), shows the preview
// and applies it when the user says so. Errors are shown; a bad file changes nothing.
void importWithPreview(QWidget *parent, AddressBook &book, QString path = QString());

class ExportDialog : public QDialog {
    Q_OBJECT
public:
    // shownName: the contact on display, for "nur den angezeigten"; empty when there is none.
    ExportDialog(const QString &shownName, QWidget *parent = nullptr);
    // The chosen writer's id, as the command line's export --format names it ("vcard3").
    QString writerId() const;
    bool onlyShown() const;

private:
    QComboBox *format_ = nullptr;
    QRadioButton *all_ = nullptr;
    QRadioButton *shown_ = nullptr;
};

// Export: the dialog above, then the file to write (asking before replacing one), then the file
// written as a whole or not at all.
void exportWithDialog(QWidget *parent, AddressBook &book, const QString &shownName);

} // namespace kartolino

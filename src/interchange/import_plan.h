#pragma once
// What an import will do, worked out before anything is written: the import dialog's preview and
// the command line's dry run show it, and the address book applies it (all or nothing).

#include "core/contact.h"
#include "interchange/card.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kartolino {
class CodePage;
}

namespace kartolino::interchange {

// What happens to an imported contact whose (stored) name is already taken.
enum class DuplicateRule {
    Skip,    // "überspringen": the existing contact stays, the imported one is left out
    Replace, // "ersetzen": the existing contact is overwritten
    KeepBoth // "beide behalten": the imported one is renamed "Name (2)", "Name (3)", ...
};

// German label of a rule, for a choice in a dialog.
QString duplicateRuleLabel(DuplicateRule rule);

struct PlannedContact {
    enum class Action { Append, Replace, Skip };
    Action action = Action::Append;
    QString origin;       // the card or row it came from
    Contact contact;      // in stored form: exactly what the record will read back as
    QString replaces;     // Replace: the name of the contact it overwrites (equal to contact.Name)
    QStringList notes;    // German: what will not arrive as it was (cut, replaced characters, renamed,
                          // moved into Bemerkung, left out)
    bool altered = false; // a text is cut or has replaced characters, or details moved or were left out
};

struct ImportCounts {
    qsizetype appended = 0, replaced = 0, skipped = 0, renamed = 0, changed = 0;
};

class ImportPlan {
public:
    // existingNames: the names in the address book as stored. Names are compared in their stored
    // form (after cutting to 40 bytes in the code page), with the existing ones and among the
    // imported ones; the rule is applied to every collision.
    static ImportPlan build(const QList<Card> &cards, const QStringList &existingNames,
                            const CodePage &codePage, NameForm nameForm, DuplicateRule rule);

    // Every imported card in file order with what will happen to it.
    const QList<PlannedContact> &entries() const { return entries_; }

    // To append at the end of the list, in this order.
    QList<Contact> contactsToAppend() const;
    // Each overwrites the existing contact of the same Name.
    QList<Contact> contactsToReplace() const;
    // The names of the imported contacts left out.
    QStringList skippedNames() const;

    const ImportCounts &counts() const { return counts_; }
    // One line per imported contact that does not arrive as it was, German.
    QStringList report() const;
    // "12 neu, 3 ersetzt, 1 übersprungen, 2 umbenannt, 4 mit Änderungen".
    QString summary() const;

private:
    QList<PlannedContact> entries_;
    ImportCounts counts_;
};

} // namespace kartolino::interchange

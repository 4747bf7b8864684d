#pragma once
// Serienbrief: one DIN 5008 letter per contact (Form A or B) in one document, each with the
// recipient in the window field, the sender, the date line, the subject, the salutation and a body
// text whose fields in braces are filled from the contact. A body longer than a page goes on on
// further pages, each page of such a letter numbered.

#include "core/contact.h"
#include "print/label_layout.h"
#include "print/letter_text.h"
#include "print/page_canvas.h"

#include <QDate>
#include <QList>
#include <QStringList>
#include <functional>

namespace kartolino {

struct LetterOptions {
    LetterForm form = LetterForm::A;
    QStringList sender; // the sender's lines (name first); the return line joins them
    QString datePlace;  // "Berlin"
    QDate date;         // an invalid date: today
    QString subject;    // none when empty
    QString salutation; // the rule; empty: DefaultSalutation
    QString body;       // with fields in braces
    NameOrder nameOrder = NameOrder::AsStored;
    bool marks = true; // fold and punch marks
};

struct LetterRun {
    int letters = 0;
    int pages = 0;
    QStringList cut; // names whose address had to be cut in the window, each once
    bool cancelled = false;
};

// Called after each finished page with the pages done and the pages of the whole job; false
// cancels the rest.
using LetterProgress = std::function<bool(int pagesDone, int pagesTotal)>;

// The return line of the window field: the sender's lines joined with commas.
QString returnLine(const QStringList &sender);

// The pages each letter will take, in the order of `contacts`. Measures; draws nothing.
QList<int> letterPages(PageCanvas &canvas, const LetterOptions &options, const QList<Contact> &contacts);

// All letters, A4 portrait, in one document. A failure while drawing drops the document and is
// passed on; a cancelled run drops it too.
LetterRun PrintLetters(PageCanvas &canvas, const LetterOptions &options, const QList<Contact> &contacts,
                       const LetterProgress &progress = {});

// The contact with its name the way the rule writes it, for labels and envelopes.
Contact withLetterName(Contact contact, NameOrder order);

} // namespace kartolino

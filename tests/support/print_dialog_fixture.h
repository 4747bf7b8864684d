#pragma once
// What the print dialog tests start from besides the window fixture: their settings in a scratch
// folder (never the user's), the PDF file dialog left to each test, and a book as a plain list of
// contacts with the look-up the dialogs take.

#include "core/contact.h"
#include "core/contact_lookup.h"
#include "ui/print/print_file_dialog.h"
#include "window_fixture.h"

#include <QFile>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

namespace kartolino::test {

class PrintDialogFixture : public WindowFixture {
public:
    QTemporaryDir config;

    // Call from initTestCase(), init() and cleanup().
    void setUpTestCase() {
        if (!config.isValid())
            qFatal("no temporary folder for the settings");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        useGermanCollation();
    }
    void setUp() {
        WindowFixture::setUp();
        setNextPdfFileName(std::nullopt);
    }
    void tearDown() {
        setNextPdfFileName(std::nullopt);
        WindowFixture::tearDown();
    }
};

// A look-up over a list of contacts, as the book answers it: the first contact of each name, with
// the name and the fields asked for, the others empty.
inline ContactLookup lookupIn(const QList<Contact> &contacts) {
    return [contacts](const QStringList &names, FieldSet fields) {
        ContactsByName found(names.size());
        for (qsizetype i = 0; i < names.size(); ++i)
            for (const Contact &c : contacts)
                if (c.Name == names[i]) {
                    Contact kept = c;
                    for (const FieldInfo &info : contactFields)
                        if (info.field != Field::Name && !fields.has(info.field))
                            kept[info.field].clear();
                    found.setEntry(i, found.keep(kept));
                    break;
                }
        return found;
    };
}

inline QStringList namesOf(const QList<Contact> &contacts) {
    QStringList names;
    for (const Contact &c : contacts)
        names << c.Name;
    return names;
}

} // namespace kartolino::test
